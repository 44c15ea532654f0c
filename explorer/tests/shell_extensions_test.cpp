#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "extension_readers.h"
#include "module/module_state.h"
#include "registration/shell_registration.h"
#include "tarnwick/base/utf16.h"

namespace tarnwick::explorer {
namespace {

// The extensions registration points at one of the library's classes, in the
// order of its writes (each extension's key is "<ext>\ShellEx\<kind>").
std::vector<std::wstring> extensions_registered_for(const wchar_t* own_clsid) {
    std::vector<std::wstring> out;
    for (const ShellRegistryWrite& w : shell_registration_writes(L"C:\\Tarnwick\\tarnwick_shell.dll")) {
        const size_t at = w.key.find(L"\\ShellEx\\");
        if (w.root == 0 && at != std::wstring::npos && w.text == own_clsid) out.push_back(w.key.substr(0, at));
    }
    return out;
}

// Explorer is given the thumbnail and the preview handler for a fixed list
// of extensions; the handlers show a file through the decoders, so each
// extension must be one that a registered decoder lists.
TEST(ShellRegistration, BothHandlersAreRegisteredForTheFixedExtensionsAndEachIsRead) {
    const std::vector<std::wstring> fixed = {
        L".glb", L".gltf", L".vrm", L".obj", L".ply", L".stl", L".3ds", L".3mf", L".dae",
        L".fbx", L".bvh", L".wrl", L".vrml", L".amf", L".usd", L".usda", L".usdc", L".usdz",
        L".abc", L".vox", L".qb", L".qmo", L".binvox", L".sdf", L".mol", L".nrrd", L".nhdr",
        L".vdb", L".nvdb", L".splat", L".ksplat", L".spz", L".sog", L".ssog", L".bt", L".ot",
        L".exr", L".hdr", L".pic", L".pfm", L".dds", L".ktx2", L".basis", L".tif", L".tiff",
        L".aseprite", L".tmx", L".ldtk", L".gcode", L".gco", L".bgcode", L".ctb", L".cbddlp", L".photon",
        L".goo"};
    ASSERT_EQ(fixed.size(), 55u);
    for (const wchar_t* kind : {thumbnail_clsid_text, preview_clsid_text}) {
        SCOPED_TRACE(narrow(kind));
        const std::vector<std::wstring> registered = extensions_registered_for(kind);
        EXPECT_EQ(registered, fixed);
        for (const std::wstring& extension : registered)
            EXPECT_FALSE(tw_test::decoder_of(extension).empty())
                << narrow(extension) << " is registered but no decoder reads it";
    }
}

}  // namespace
}  // namespace tarnwick::explorer
