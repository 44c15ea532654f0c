/*
 * Turns the pictures and zip packs in the user's floors folder into prepared maps, then lists or
 * deletes the results. A floor is known by a key hashed from its colour picture's bytes.
 * collect_unprepared_floors() finds sources whose key has no albedo file yet, and prepare_floors()
 * writes swatch, albedo and normal, then a .name file holding the source's file name.
 * scan_floor_library() starts from those .name files, and delete_user_floor() uses the scan to get
 * back to the source. Nothing is held in memory between calls: the folders are the only record.
 */
#include "tarnwick/viewer/floor_library.h"

#include <windows.h>

#include <algorithm>
#include <fstream>
#include <system_error>

#include "services/user_content_files.h"
#include "tarnwick/base/png_writer.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/base/zip.h"
#include "tarnwick/export/library_pictures.h"
#include "tarnwick/image/material_maps.h"
#include "tarnwick/viewer/content_folders.h"
#include "tarnwick/viewer/file_io.h"
#include "tarnwick/viewer_base/hash16.h"

namespace tarnwick::dopus {
namespace {

namespace fs = std::filesystem;

// Lower case, to match what lower_extension() is compared with. The order counts in
// find_floor_companion(), where the first file found wins.
const wchar_t* const picture_extensions[] = {L".png", L".jpg", L".jpeg", L".webp", L".gif",
                                             L".bmp", L".tif", L".tiff", L".tga"};
const char* const no_user_folder = "%APPDATA% could not be read, so there is nowhere to keep your floors";

// The error_code form makes a missing or unreadable path simply false instead of an exception.
bool is_regular_file_at(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// Changes A to Z only, so the bytes of other UTF-8 characters pass through untouched.
std::string lower_ascii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

// The stem of a name or a path inside a pack ('/' or '\' separated).
std::string stem_of(const std::string& name) {
    const size_t slash = name.find_last_of("/\\");
    std::string file = slash == std::string::npos ? name : name.substr(slash + 1);
    // A dot in first place is not taken as the start of an extension. "pack/Oak_Normal.png" gives
    // "Oak_Normal", while ".png" stays ".png".
    const size_t dot = file.rfind('.');
    if (dot != std::string::npos && dot != 0) file.resize(dot);
    return file;
}

bool read_floor_file(const fs::path& path, std::vector<uint8_t>& out) {
    std::error_code ec;
    const uintmax_t size = fs::file_size(path, ec);
    // The size is checked before the buffer is allocated, so a file over the cap costs no memory.
    // Empty files are refused too.
    if (ec || size == 0 || size > floor_source_cap) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.resize(size_t(size));
    in.read(reinterpret_cast<char*>(out.data()), std::streamsize(size));
    // A short read sets the stream's fail bit and gives false. out then has its full size with
    // only part of the data, so callers must drop it.
    return bool(in);
}

std::string file_name_utf8(const fs::path& p) { return narrow(p.filename().wstring()); }

// The folder's regular files, not recursive; the walk ends, keeping what it
// found, at the first entry whose status cannot be read or a failed step.
template <typename Visit>
void walk_regular_files(const fs::path& folder, Visit visit) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return;
        std::error_code kind;
        const bool regular = it->is_regular_file(kind);
        if (kind) return;
        if (regular) visit(it->path());
    }
}

}  // namespace

// Tells a floor's main picture from its companions by name alone: "Oak.png" passes,
// "Oak_Normal.png" and "oak.txt" do not.
bool is_floor_colour_picture(const std::string& name) {
    const std::wstring ext = lower_extension(widen(name));
    if (std::find(std::begin(picture_extensions), std::end(picture_extensions), ext) == std::end(picture_extensions))
        return false;
    const std::string stem = lower_ascii(stem_of(name));
    auto ends = [&](const std::string& s) { return stem.size() >= s.size() && stem.compare(stem.size() - s.size(), s.size(), s) == 0; };
    return !ends("_normal") && !ends("_rough");
}

// Looks beside the picture and tries each extension in turn: for "oak.jpg" and "_rough",
// "oak_rough.png" comes before "oak_rough.jpg". The two files need not share an extension. An
// empty path means none was found.
fs::path find_floor_companion(const fs::path& picture, const std::wstring& suffix) {
    for (const wchar_t* ext : picture_extensions) {
        const fs::path candidate = picture.parent_path() / (picture.stem().wstring() + suffix + ext);
        if (is_regular_file_at(candidate)) return candidate;
    }
    return {};
}

// Accepts a pack with exactly one colour picture. On false, out may be partly filled and must be
// dropped, as collect_unprepared_floors() does.
bool read_floor_zip(const fs::path& zip, FloorSource& out) {
    std::vector<uint8_t> bytes;
    if (!read_floor_file(zip, bytes)) return false;
    ZipArchive archive;
    // An empty string from open() or read_entry() means success; otherwise it holds the error
    // text.
    if (!archive.open(bytes).empty()) return false;
    const ZipEntry* colour = nullptr;
    for (const ZipEntry& e : archive.entries())
        if (is_floor_colour_picture(e.name)) {
            // A second colour picture refuses the whole pack, as nothing tells which one is the
            // floor.
            if (colour) return false;
            colour = &e;
        }
    // Every member is read with the source cap, checked against its declared
    // size before anything is inflated.
    if (!colour || !archive.read_entry(*colour, floor_source_cap, out.colour).empty()) return false;
    // Folders inside the pack and letter case do not count: "maps/OAK_rough.jpg" belongs to
    // "Oak.png".
    const std::string stem = lower_ascii(stem_of(colour->name));
    for (const ZipEntry& e : archive.entries()) {
        const std::string s = lower_ascii(stem_of(e.name));
        std::vector<uint8_t> member;
        if (s == stem + "_normal") {
            // A companion that cannot be read is left out and the floor is still accepted without
            // it.
            if (archive.read_entry(e, floor_source_cap, member).empty()) out.normal = std::move(member);
        } else if (s == stem + "_rough") {
            if (archive.read_entry(e, floor_source_cap, member).empty()) out.roughness = std::move(member);
        }
    }
    out.path = zip;
    // Hashed from the colour bytes alone, so the same picture gets the same key whether it lies
    // loose in the folder or inside a zip.
    out.key = map_bytes_hash(out.colour);
    return true;
}

std::vector<FloorSource> collect_unprepared_floors(const fs::path& folder) {
    std::vector<FloorSource> out;
    walk_regular_files(folder, [&](const fs::path& path) {
        FloorSource source;
        if (lower_extension(path.wstring()) == L".zip") {
            if (!read_floor_zip(path, source)) return;
        } else if (is_floor_colour_picture(narrow(path.filename().wstring()))) {
            if (!read_floor_file(path, source.colour)) return;
            source.path = path;
            source.key = map_bytes_hash(source.colour);
            const fs::path rough = find_floor_companion(path, L"_rough");
            // A failed read can leave a buffer of the wrong content, so it is emptied and the
            // floor goes on without this map.
            if (!rough.empty() && !read_floor_file(rough, source.roughness)) source.roughness.clear();
            const fs::path normal = find_floor_companion(path, L"_normal");
            if (!normal.empty() && !read_floor_file(normal, source.normal)) source.normal.clear();
        } else {
            return;
        }
        // The albedo file is the mark of a prepared floor; the swatch and the .name file are not
        // looked at.
        if (!is_regular_file_at(widen(prepared_floor_albedo(source.key)))) out.push_back(std::move(source));
    });
    return out;
}

// Key 0 stands for no floor and gives an empty path, as does a missing prepared folder.
std::string floor_name_path(uint64_t key) {
    const std::string prepared = user_floors_prepared_dir();
    if (key == 0 || prepared.empty()) return {};
    return prepared + "\\" + hash_to_hex16(key) + ".name";
}

// Prepares every waiting floor. One that fails is counted and passed over, and the rest still run.
FloorPrepareResult prepare_floors(const ImageDecoderRegistry& decoders) {
    FloorPrepareResult result;
    const std::string folder = user_floors_dir();
    if (folder.empty()) {
        result.first_error = no_user_folder;
        return result;
    }
    std::error_code ec;
    fs::create_directories(fs::path(widen(folder)), ec);
    auto failed = [&](const std::string& text) {
        ++result.failed;
        // Only the first failure's text is kept; later ones just raise the count.
        if (result.first_error.empty()) result.first_error = text;
    };
    for (const FloorSource& source : collect_unprepared_floors(fs::path(widen(folder)))) {
        const std::string name = file_name_utf8(source.path);
        Result<MaterialMaps> maps =
            decode_material_maps(decoders, source.colour, source.roughness, source.normal, 1024, 0.6f);
        if (!maps.ok()) {
            failed(name + ": " + std::string(maps.error()));
            continue;
        }
        bool written = true;
        // A swatch that cannot be made does not fail the floor, but one that was made and cannot
        // be written does.
        Result<SwatchPixels> swatch = make_floor_swatch(decoders, maps->albedo_roughness);
        if (swatch.ok()) {
            const std::vector<uint8_t> png =
                encode_png(swatch->pixels, int32_t(swatch->width), int32_t(swatch->height), png_alpha_straight);
            const fs::path target = widen(prepared_floor_swatch(source.key));
            fs::create_directories(target.parent_path(), ec);
            written = !png.empty() && write_file_atomic(target.wstring(), png, true);
        }
        auto write = [&](const std::string& path, const std::vector<uint8_t>& bytes) {
            const fs::path target = widen(path);
            fs::create_directories(target.parent_path(), ec);
            return write_file_atomic(target.wstring(), bytes, true);
        };
        // Stops at the first failed write. When the swatch could not be written no albedo is, so
        // the next run finds this floor unprepared again.
        written = written && write(prepared_floor_albedo(source.key), maps->albedo_roughness) &&
                  write(prepared_floor_normal(source.key), maps->normal);
        if (!written) {
            failed(name + "'s maps could not be written");
            continue;
        }
        // Written after the maps, because scan_floor_library() lists floors by this file. It holds
        // the file name with its extension, which the scan joins to the floors folder.
        std::ofstream(fs::path(widen(floor_name_path(source.key))), std::ios::binary | std::ios::trunc) << name;
        ++result.prepared;
    }
    return result;
}

// As costly as the search itself: each candidate file is read whole and hashed, and the unprepared
// ones are held in memory until the count is taken.
uint32_t count_unprepared_floors() {
    const std::string folder = user_floors_dir();
    if (folder.empty()) return 0;
    return uint32_t(collect_unprepared_floors(fs::path(widen(folder))).size());
}

std::vector<FloorEntry> scan_floor_library() {
    std::vector<FloorEntry> out;
    const std::string floors = user_floors_dir(), prepared = user_floors_prepared_dir();
    if (floors.empty() || prepared.empty()) return out;
    walk_regular_files(fs::path(widen(prepared)), [&](const fs::path& path) {
        if (lower_extension(path.wstring()) != L".name") return;
        const uint64_t key = parse_hash16(narrow(path.stem().wstring()));
        // Passes over a .name file whose stem is not a key, or whose albedo is gone.
        if (key == 0 || !is_regular_file_at(widen(prepared_floor_albedo(key)))) return;
        FloorEntry e;
        e.key = key;
        std::ifstream in(path, std::ios::binary);
        if (in) std::getline(in, e.name);
        // An empty or unreadable name file still gives an entry, shown under its key in hex.
        if (e.name.empty()) e.name = hash_to_hex16(key);
        e.source_path = floors + "\\" + e.name;
        out.push_back(std::move(e));
    });
    // Compares bytes, so capitals come first: "Zinc" sorts before "ash".
    std::sort(out.begin(), out.end(), [](const FloorEntry& a, const FloorEntry& b) { return a.name < b.name; });
    return out;
}

bool is_user_floor(uint64_t key) { return key != 0 && is_regular_file_at(widen(prepared_floor_albedo(key))); }

bool delete_user_floor(uint64_t key) {
    if (!is_user_floor(key)) return false;
    const std::wstring floors = widen(user_floors_dir()), prepared = widen(user_floors_prepared_dir());
    const std::wstring swatches = (fs::path(prepared) / L"swatches").wstring();
    std::vector<std::wstring> files;
    // Only plain files of the user's own folders: a name file that points
    // elsewhere, or a link placed in the folder, never takes the removal out.
    auto add = [&](const std::wstring& path, const std::wstring& folder) {
        if (!path.empty() && is_plain_file_in(path, folder)) files.push_back(path);
    };
    add(widen(prepared_floor_albedo(key)), prepared);
    add(widen(prepared_floor_normal(key)), prepared);
    add(widen(existing_prepared_floor_swatch(key)), swatches);
    add(widen(floor_name_path(key)), prepared);
    // The source's path is known only through the .name file, so this scan has to run before
    // anything is recycled.
    for (const FloorEntry& e : scan_floor_library()) {
        if (e.key != key) continue;
        const fs::path source = widen(e.source_path);
        add(source.wstring(), floors);
        // With no companion the path is empty and add() ignores it.
        add(find_floor_companion(source, L"_rough").wstring(), floors);
        add(find_floor_companion(source, L"_normal").wstring(), floors);
        break;
    }
    if (files.empty()) return false;
    // All the files go in one call, after the whole list has been gathered.
    return recycle_files(files);
}

bool open_user_floors_folder() { return open_user_content_folder(user_floors_dir()); }

}  // namespace tarnwick::dopus
