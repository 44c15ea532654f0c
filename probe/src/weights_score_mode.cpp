// --weights-score FOLDER [--apose=DEGREES...] [binding flags]: every rigged
// .fbx file of one folder bound anew on its own skeleton, the region
// distances of the new weights from the file's per file and their mean.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "model_source.h"
#include "probe.h"
#include "probe_shared.h"
#include "tarnwick/base/ascii.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/rig/rest_reposing.h"
#include "weight_tools.h"

namespace tarnwick::probe {
namespace {

// CON, PRN, AUX, NUL, COM1-9 and LPT1-9 name devices whatever extension
// follows them.
bool is_device_name(std::wstring_view name) {
    // Cut at the first dot, not the last, so "nul.tar.fbx" is recognised too. Without a dot the
    // whole name is the stem.
    std::wstring stem(name.substr(0, name.find(L'.')));
    for (wchar_t& c : stem)
        if (c >= L'a' && c <= L'z') c = wchar_t(c - L'a' + L'A');
    if (stem == L"CON" || stem == L"PRN" || stem == L"AUX" || stem == L"NUL") return true;
    // Exactly one digit from 1 to 9 may follow: COM1 matches, COM0 and COM10 do not.
    return stem.size() == 4 && (stem.rfind(L"COM", 0) == 0 || stem.rfind(L"LPT", 0) == 0) && stem[3] >= L'1' &&
           stem[3] <= L'9';
}

// The regular .fbx files directly in the folder (no sub-folders, nothing
// behind a reparse point, no device names), sorted by UTF-16 name. False
// with `why` when the folder cannot be listed.
bool list_fbx_files(const std::wstring& folder, std::vector<std::wstring>& names, std::string& why) {
    std::wstring pattern = folder;
    // A separator is added only when the folder does not already end in one, so "C:\" stays as it
    // is.
    if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW found{};
    const HANDLE h = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD e = GetLastError();
        if (e == ERROR_FILE_NOT_FOUND) return true;  // an empty folder
        why = "cannot list the folder (GetLastError=" + std::to_string(e) + ")";
        return false;
    }
    bool ok = true;
    do {
        const std::wstring_view name = found.cFileName;
        const DWORD attributes = found.dwFileAttributes;
        // In a do-while, continue jumps to the condition, so a skipped entry still moves on to the
        // next one.
        if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) continue;
        // The last dot starts the extension. A name that is nothing but ".fbx" has its dot at 0
        // and is passed over.
        const size_t dot = name.rfind(L'.');
        if (dot == std::wstring_view::npos || dot == 0) continue;
        if (!ascii_iequals(narrow(name.substr(dot)), ".fbx") || is_device_name(name)) continue;
        names.emplace_back(name);
    } while (FindNextFileW(h, &found));
    // The loop also ends when the listing breaks off, and only the error code tells that from a
    // normal end. It is read before FindClose, which could change it.
    if (GetLastError() != ERROR_NO_MORE_FILES) {
        why = "the listing stopped partway (GetLastError=" + std::to_string(GetLastError()) + ")";
        ok = false;
    }
    FindClose(h);
    // The names come in whatever order the file system gives; sorting makes the report's order
    // repeatable.
    std::sort(names.begin(), names.end());
    return ok;
}

}  // namespace

// Returns 0 once at least one file has been scored, even if others failed to bind, and 1 when the
// folder cannot be listed or nothing was scored. argv[2] must hold the folder.
int weights_score_mode(int argc, char** argv) {
    const char* folder = argv[2];
    const std::wstring wide = widen(folder);
    std::vector<std::wstring> names;
    std::string why;
    // An empty wide path stops the test before the listing, and why stays empty then; the message
    // is chosen by the same check.
    if (wide.empty() || !list_fbx_files(wide, names, why)) {
        std::fprintf(stderr, "--weights-score: %s: %s\n", folder, wide.empty() ? "the path is not valid UTF-8" : why.c_str());
        return 1;
    }
    const auto t0 = std::chrono::steady_clock::now();
    std::wstring prefix = wide;
    if (prefix.back() != L'\\' && prefix.back() != L'/') prefix += L'\\';
    double sums[5] = {0, 0, 0, 0, 0};
    size_t scored = 0, failed = 0;
    for (const std::wstring& name : names) {
        const std::string shown = printable_text(narrow(name));
        Scene file;
        // Files that do not load or have no complete rig are passed over without a line. They
        // count neither as scored nor as failed.
        if (!load_model(narrow(prefix + name), file, true, 0, 0, 0) || !is_rigged(file)) continue;
        // Built anew for each file, because the per-bone list in it depends on that skeleton's
        // bone count.
        AutorigOptions options;
        parse_bind_tuning(argc, argv, 3, options, file.bones.size());
        // The arms are lowered before the copy is made, so the reference and the new binding share
        // one rest pose. Each --apose is applied in turn, on top of the one before.
        for (int i = 3; i < argc; ++i)
            if (std::strncmp(argv[i], "--apose=", 8) == 0) lower_arms(file, std::strtof(argv[i] + 8, nullptr));
        Scene ours = file;
        AutorigReport report;
        // The new weights are set against the file's vertex by vertex, so a skin of another size
        // counts as a failure as well.
        if (!bind_skin(ours, &report, options) || ours.skin.size() != file.skin.size()) {
            std::printf("%s: BIND FAILED\n", shown.c_str());
            std::fflush(stdout);
            ++failed;
            continue;
        }
        const RegionErrors e = weight_region_errors(file, ours);
        std::printf("%-40s all %.3f  shoulder %.3f  armpit %.3f  groin %.3f  hands %.3f\n", shown.c_str(), e.all,
                    e.shoulder, e.armpit, e.groin, e.hands);
        // Flushed per file, so that finished lines show during a long run even when the output
        // goes to a pipe or a file.
        std::fflush(stdout);
        const double values[5] = {e.all, e.shoulder, e.armpit, e.groin, e.hands};
        // Each file weighs the same whatever its vertex count: two files at 0.2 and 0.4 average
        // 0.3.
        for (int k = 0; k < 5; ++k) sums[k] += values[k];
        ++scored;
    }
    // With nothing scored the divisor is 1 and the means print as 0.
    const double d = double(std::max<size_t>(scored, 1));
    std::printf("MEAN over %zu files (%zu failed): all %.4f  shoulder %.4f  armpit %.4f  groin %.4f  hands %.4f\n",
                scored, failed, sums[0] / d, sums[1] / d, sums[2] / d, sums[3] / d, sums[4] / d);
    const double seconds =
        double(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count()) / 1e9;
    // The count here is all listed files, including those passed over, so it can exceed scored
    // plus failed. It goes to standard error to keep the timing out of the report.
    std::fprintf(stderr, "--weights-score: %zu files in %.2f s\n", names.size(), seconds);
    return scored == 0 ? 1 : 0;
}

}  // namespace tarnwick::probe
