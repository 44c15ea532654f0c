#include "viewer_window/open/printer_files.h"

#include <windows.h>

#include <string>

#include "files/disk_file.h"
#include "services/content_folders.h"
#include "stores/user_store.h"
#include "tarnwick/base/log.h"
#include "tarnwick/base/utf16.h"

namespace tarnwick::dopus {
namespace {

constexpr size_t kPrinterPathLimit = 260;

enum class PrinterFile { read, missing, refused };

// The file's printers when it is a regular disk file of at most
// kPrinterFileLimit bytes.
PrinterFile read_printer_file(const std::wstring& path, std::vector<PrinterVolume>& out) {
    if (!is_device_path(path.c_str()) && GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES)
        return PrinterFile::missing;
    const DiskFileRead read = read_disk_file(path.c_str(), kPrinterFileLimit);
    if (read.outcome == DiskFileRead::too_large) {
        TW_WARN("viewer: {} is {} bytes; a printer list is at most {} bytes, so it is not read", narrow(path),
                read.size, kPrinterFileLimit);
        return PrinterFile::refused;
    }
    if (read.outcome != DiskFileRead::read) {
        // An empty file is a list without printers.
        if (read.reason == "empty") return PrinterFile::missing;
        TW_WARN("viewer: {} is not read as a printer list: {}", narrow(path), read.reason);
        return PrinterFile::refused;
    }
    out = parse_printers_ini(std::string_view(reinterpret_cast<const char*>(read.bytes.data()), read.bytes.size()));
    return PrinterFile::read;
}

std::wstring env_path(const wchar_t* name) {
    wchar_t buffer[kPrinterPathLimit + 1];
    const DWORD n = GetEnvironmentVariableW(name, buffer, DWORD(std::size(buffer)));
    if (n == 0 || n >= kPrinterPathLimit) return {};
    return std::wstring(buffer, n);
}

}  // namespace

std::vector<PrinterVolume> read_base_printers(const std::wstring& named, const std::wstring& shipped) {
    std::vector<PrinterVolume> list;
    // A named file that is missing or empty gives no printers; one that is
    // refused leaves the shipped list in its place.
    if (!named.empty() && read_printer_file(named, list) != PrinterFile::refused) return list;
    if (!shipped.empty()) read_printer_file(shipped, list);
    return list;
}

std::vector<PrinterVolume> read_printers() {
    const std::string helper_dir = install_dir();
    const std::wstring shipped = helper_dir.empty() ? std::wstring() : widen(helper_dir) + L"\\printers.ini";
    std::vector<PrinterVolume> list = read_base_printers(env_path(L"TARNWICK_PRINTERS_INI"), shipped);
    const UserStoreText user = read_user_store(L"printers.ini", kUserPrinterFileLimit);
    for (const std::string* copy : {&user.roaming, &user.fallback})
        if (!copy->empty()) list = merge_printer_volumes(std::move(list), parse_printers_ini(*copy));
    return list;
}

}  // namespace tarnwick::dopus
