/*
 * Builds the registry entries that offer the viewer for its file types, writes them and takes them
 * out again. One table drives this: registration_writes turns its rows into an ordered list of
 * writes, and unregistration_keys derives the keys to delete from that same list. Registering
 * first notes which extension keys are missing, then applies the writes, and last stores the notes
 * as marker flags under Software\Tarnwick. Unregistering reads those markers and hands them to
 * withdraw. A refused write ends in the same withdraw, with the fresh notes added to the markers.
 */
#include "registration/file_types.h"

#include <shlobj.h>

#include <algorithm>
#include <string_view>

#include "tarnwick/platform/registry.h"

namespace tarnwick::app {
namespace {

// A row leads to nine writes: six under its prog ID and one each in SupportedTypes,
// OpenWithProgIDs and FileAssociations. With the seven writes that belong to no row, 67 rows give
// 610. The leading dot is needed, since keys, prog IDs and marker names are made by plain joining.
constexpr FileType kFileTypes[] = {
    {L".glb", L"glTF Binary Model"},
    {L".gltf", L"glTF Model"},
    {L".vrm", L"VRM Avatar"},
    {L".obj", L"Wavefront Object"},
    {L".ply", L"Polygon File Format"},
    {L".stl", L"Stereolithography Model"},
    {L".3ds", L"3D Studio Model"},
    {L".3mf", L"3D Manufacturing Format"},
    {L".dae", L"COLLADA Digital Asset Exchange"},
    {L".fbx", L"Autodesk FBX Model"},
    {L".bvh", L"Biovision Hierarchy Motion Capture"},
    {L".exr", L"OpenEXR Image"},
    {L".hdr", L"Radiance HDR Image"},
    {L".pic", L"Radiance Picture"},
    {L".pfm", L"Portable Float Map Image"},
    {L".dds", L"DirectDraw Surface Texture"},
    {L".webp", L"WebP Image"},
    {L".gif", L"GIF Image"},
    {L".aseprite", L"Aseprite Sprite"},
    {L".ase", L"Aseprite Sprite"},
    {L".tmx", L"Tiled Map"},
    {L".ldtk", L"LDtk Project"},
    {L".bmp", L"Bitmap Image"},
    {L".png", L"Portable Network Graphics Image"},
    {L".jpg", L"JPEG Image"},
    {L".jpeg", L"JPEG Image"},
    {L".tga", L"Truevision TGA Image"},
    {L".ktx2", L"Khronos Texture"},
    {L".basis", L"Basis Universal Texture"},
    {L".tif", L"TIFF Image"},
    {L".tiff", L"TIFF Image"},
    {L".gcode", L"G-code Print File"},
    {L".gco", L"G-code Print File"},
    {L".bgcode", L"Binary G-code Print File"},
    {L".ctb", L"Chitubox Resin Print File"},
    {L".cbddlp", L"Chitu DLP Resin Print File"},
    {L".photon", L"Anycubic Photon Resin Print File"},
    {L".goo", L"ELEGOO Resin Print File"},
    {L".wrl", L"VRML World"},
    {L".vrml", L"VRML World"},
    {L".amf", L"Additive Manufacturing File"},
    {L".usd", L"Universal Scene Description"},
    {L".usda", L"Universal Scene Description ASCII"},
    {L".usdc", L"Universal Scene Description Crate"},
    {L".usdz", L"Universal Scene Description Package"},
    {L".abc", L"Alembic Cache"},
    {L".vox", L"MagicaVoxel Model"},
    {L".qb", L"Qubicle Model"},
    {L".qmo", L"Qubicle Model"},
    {L".binvox", L"Binvox Voxel Grid"},
    {L".sdf", L"Signed Distance Field or Structure Data"},
    {L".mol", L"MDL Molfile"},
    {L".nrrd", L"NRRD Volume"},
    {L".nhdr", L"NRRD Volume Header"},
    {L".vdb", L"OpenVDB Volume"},
    {L".nvdb", L"NanoVDB Volume"},
    {L".splat", L"Gaussian Splats"},
    {L".ksplat", L"Gaussian Splats"},
    {L".spz", L"Gaussian Splats"},
    {L".sog", L"Gaussian Splats"},
    {L".ssog", L"Gaussian Splats"},
    {L".zip", L"ZIP File"},
    {L".bt", L"OctoMap Octree"},
    {L".ot", L"OctoMap Octree"},
    {L".dat", L"Volume Descriptor"},
    {L".twds", L"Scene Script"},
    {L".twscene", L"Saved Scene"},
};
static_assert(std::size(kFileTypes) == 67);

constexpr const wchar_t* kClasses = L"Software\\Classes";
constexpr const wchar_t* kSoftware = L"Software";
constexpr const wchar_t* kOwnKey = L"Software\\Tarnwick";
constexpr const wchar_t* kApplicationKey = L"Applications\\tarnwick_view.exe";
constexpr const wchar_t* kRetiredProgIds[] = {L"Tarnwick.Model", L"Tarnwick.Image"};
// The extension is joined on to make the flag's name, as in CreatedExtensionKey.glb. Registration
// and read_markers must build the same name, or a created key is not recognised later.
constexpr const wchar_t* kCreatedExtensionMarker = L"CreatedExtensionKey";
constexpr const wchar_t* kCreatedOpenWithMarker = L"CreatedOpenWithKey";

std::wstring open_with_key(const wchar_t* extension) { return std::wstring(extension) + L"\\OpenWithProgIDs"; }

RegistryWrite text_write(int32_t root, std::wstring subkey, std::wstring value_name, std::wstring text) {
    RegistryWrite w;
    w.root = root;
    w.subkey = std::move(subkey);
    w.value_name = std::move(value_name);
    w.type = REG_SZ;
    w.text = std::move(text);
    return w;
}

class SystemRegistry final : public RegistryAccess {
public:
    LONG apply(const RegistryWrite& write) override {
        platform::RegistryValue value;
        // The same choice of root as in full_key. The two must agree, or unregistration would
        // delete other keys than the ones written here.
        value.base = write.root == 0 ? kClasses : kSoftware;
        value.sub_path = write.subkey;
        value.value_name = write.value_name;
        value.type = write.type;
        value.text = write.text;
        value.number = write.number;
        return value.write();
    }
};

// Which keys of each row registration found missing, or finds marked.
struct CreatedKeys {
    std::vector<bool> extension;
    std::vector<bool> open_with;
};

void delete_value(const std::wstring& key, const wchar_t* value_name) {
    RegDeleteKeyValueW(HKEY_CURRENT_USER, key.c_str(), value_name);
}

// Removes the key itself with all its values and subkeys, so pass only keys that belong wholly to
// this program.
void delete_tree(const std::wstring& key) { RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str()); }

// Tells the shell that associations have changed, so that it reads them anew. This event takes
// SHCNF_IDLIST with both items null.
void announce_change() { SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr); }

// Unregistration's steps 2-7, with the created keys already known.
void withdraw(const CreatedKeys& created) {
    // The vectors in `created` are indexed by table row. They must be filled before this call,
    // because deleting Software\Tarnwick below takes the markers with it.
    const auto rows = file_type_table();
    for (const FileType& row : rows)
        delete_value(std::wstring(kClasses) + L"\\" + open_with_key(row.extension), prog_id_of(row.extension).c_str());
    retire_old_prog_ids();
    for (const std::wstring& key : unregistration_keys()) delete_tree(key);
    delete_value(std::wstring(kSoftware) + L"\\RegisteredApplications", L"Tarnwick");
    delete_tree(kOwnKey);
    // Runs once this program's own values are out, when the keys may have become empty.
    // OpenWithProgIDs goes before its parent, as an extension key that still has this subkey is
    // not empty.
    for (size_t i = 0; i < rows.size(); ++i) {
        if (created.open_with[i]) platform::delete_user_key_if_empty(kClasses, open_with_key(rows[i].extension));
        if (created.extension[i]) platform::delete_user_key_if_empty(kClasses, rows[i].extension);
    }
    announce_change();
}

CreatedKeys read_markers() {
    const auto rows = file_type_table();
    CreatedKeys marked{std::vector<bool>(rows.size()), std::vector<bool>(rows.size())};
    for (size_t i = 0; i < rows.size(); ++i) {
        marked.extension[i] =
            platform::read_user_flag(kOwnKey, L"", std::wstring(kCreatedExtensionMarker) + rows[i].extension);
        marked.open_with[i] =
            platform::read_user_flag(kOwnKey, L"", std::wstring(kCreatedOpenWithMarker) + rows[i].extension);
    }
    return marked;
}

// A positive status is a Win32 code and gets wrapped: 5 becomes 0x80070005. A negative one already
// has the sign bit of a failure and passes unchanged. The caller has sorted out 0 before.
HRESULT failure_of_status(LONG status) { return status > 0 ? HRESULT_FROM_WIN32(DWORD(status)) : HRESULT(status); }

}  // namespace

std::span<const FileType> file_type_table() { return kFileTypes; }

std::wstring prog_id_of(const wchar_t* extension) { return std::wstring(L"Tarnwick") + extension; }

std::wstring full_key(const RegistryWrite& write) {
    return std::wstring(write.root == 0 ? kClasses : kSoftware) + L"\\" + write.subkey;
}

// The path goes into value texts but into no key or value name, so unregistration_keys can call
// this with an empty path.
std::vector<RegistryWrite> registration_writes(const std::wstring& program_path) {
    const std::wstring icon = L"\"" + program_path + L"\",0";
    // The shell puts the file's path in place of %1. The quotes around it make a path with spaces
    // arrive as one argument.
    const std::wstring command = L"\"" + program_path + L"\" \"%1\"";
    std::vector<RegistryWrite> writes;
    for (const FileType& row : kFileTypes) {
        const std::wstring prog_id = prog_id_of(row.extension);
        writes.push_back(text_write(0, prog_id, L"", row.friendly_name));
        writes.push_back(text_write(0, prog_id, L"FriendlyTypeName", row.friendly_name));
        writes.push_back(text_write(0, prog_id + L"\\DefaultIcon", L"", icon));
        writes.push_back(text_write(0, prog_id + L"\\shell", L"", L"open"));
        writes.push_back(text_write(0, prog_id + L"\\shell\\open", L"FriendlyAppName", L"Tarnwick"));
        writes.push_back(text_write(0, prog_id + L"\\shell\\open\\command", L"", command));
    }
    const std::wstring app = kApplicationKey;
    writes.push_back(text_write(0, app, L"FriendlyAppName", L"Tarnwick"));
    writes.push_back(text_write(0, app + L"\\DefaultIcon", L"", icon));
    writes.push_back(text_write(0, app + L"\\shell\\open\\command", L"", command));
    for (const FileType& row : kFileTypes)
        writes.push_back(text_write(0, app + L"\\SupportedTypes", row.extension, L""));
    for (const FileType& row : kFileTypes) {
        // In OpenWithProgIDs the prog ID is the name of the value and the data does not count,
        // hence REG_NONE over the REG_SZ that text_write sets.
        RegistryWrite w = text_write(0, open_with_key(row.extension), prog_id_of(row.extension), L"");
        w.type = REG_NONE;
        writes.push_back(std::move(w));
    }
    writes.push_back(text_write(1, L"Tarnwick\\Capabilities", L"ApplicationName", L"Tarnwick"));
    writes.push_back(text_write(1, L"Tarnwick\\Capabilities", L"ApplicationDescription",
                                L"HDR images and 3D models, in a viewer that renders them properly."));
    writes.push_back(text_write(1, L"Tarnwick\\Capabilities", L"ApplicationIcon", icon));
    for (const FileType& row : kFileTypes)
        writes.push_back(
            text_write(1, L"Tarnwick\\Capabilities\\FileAssociations", row.extension, prog_id_of(row.extension)));
    // Leads Windows to the Capabilities key. The text is a path from HKEY_CURRENT_USER, so it
    // carries the Software prefix that the subkeys leave out.
    writes.push_back(text_write(1, L"RegisteredApplications", L"Tarnwick", L"Software\\Tarnwick\\Capabilities"));
    return writes;
}

// The 610 writes come down to 341 keys, as several share one: five for each of the 67 rows, four
// for the application and two under Capabilities.
std::vector<std::wstring> unregistration_keys() {
    std::vector<std::wstring> keys;
    for (const RegistryWrite& w : registration_writes(L"")) {
        // This key and OpenWithProgIDs are shared with other programs, and deleting them whole
        // would take their entries too. withdraw removes single values there instead.
        if (w.root == 1 && w.subkey == L"RegisteredApplications") continue;
        std::wstring key = full_key(w);
        if (key.find(L"\\OpenWithProgIDs") != std::wstring::npos) continue;
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(std::move(key));
    }
    platform::sort_keys_deepest_first(keys);
    return keys;
}

RegistryAccess& system_registry() {
    static SystemRegistry registry;
    return registry;
}

// Runs on registration and on withdrawal. For either old name it takes the value out of the
// table's 67 OpenWithProgIDs keys, then deletes the prog ID's own tree.
void retire_old_prog_ids() {
    for (const wchar_t* retired : kRetiredProgIds) {
        for (const FileType& row : kFileTypes)
            delete_value(std::wstring(kClasses) + L"\\" + open_with_key(row.extension), retired);
        delete_tree(std::wstring(kClasses) + L"\\" + retired);
    }
}

HRESULT register_file_types(const std::wstring& program_path) {
    return register_file_types(program_path, system_registry());
}

HRESULT register_file_types(const std::wstring& program_path, RegistryAccess& registry) {
    if (program_path.empty()) return E_INVALIDARG;
    try {
        const auto rows = file_type_table();
        // Which keys are missing before anything is written: a failed
        // registration rolls back from these notes (the markers in the
        // registry are written only once every write went through), and a
        // successful one marks them.
        CreatedKeys missing{std::vector<bool>(rows.size()), std::vector<bool>(rows.size())};
        for (size_t i = 0; i < rows.size(); ++i) {
            // A key that is already there, from another program or an earlier registration, is not
            // noted. When .glb itself is missing, both of its flags become true.
            missing.extension[i] = !platform::user_key_exists(kClasses, rows[i].extension);
            missing.open_with[i] = !platform::user_key_exists(kClasses, open_with_key(rows[i].extension));
        }
        retire_old_prog_ids();
        for (const RegistryWrite& write : registration_writes(program_path)) {
            const LONG status = registry.apply(write);
            if (status == 0) continue;
            // withdraw also undoes an earlier registration. The keys that one created exist by
            // now, so `missing` is false for them and only the old markers still tell; hence the
            // two are joined.
            CreatedKeys created = read_markers();
            for (size_t i = 0; i < rows.size(); ++i) {
                created.extension[i] = created.extension[i] || missing.extension[i];
                created.open_with[i] = created.open_with[i] || missing.open_with[i];
            }
            withdraw(created);
            return failure_of_status(status);
        }
        const platform::RegistryKey own = platform::create_user_key(nullptr, kOwnKey);
        for (size_t i = 0; i < rows.size(); ++i) {
            // Registering a second time finds the keys in place and sets no flag for them. The
            // markers of the first time stay, since nothing on this path clears them.
            if (missing.extension[i])
                platform::set_flag_value(own, std::wstring(kCreatedExtensionMarker) + rows[i].extension);
            if (missing.open_with[i])
                platform::set_flag_value(own, std::wstring(kCreatedOpenWithMarker) + rows[i].extension);
        }
        announce_change();
        return S_OK;
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT unregister_file_types() {
    try {
        // Where no marker is set, the row's extension keys stay, even if empty; the program's own
        // keys and values go all the same.
        withdraw(read_markers());
        return S_OK;
    } catch (...) {
        return E_FAIL;
    }
}

}  // namespace tarnwick::app
