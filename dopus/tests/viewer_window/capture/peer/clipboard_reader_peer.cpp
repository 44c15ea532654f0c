// Another process reading what a viewer window put on the clipboard, as a
// program the picture is pasted into does: the registered "PNG" format and
// CF_DIBV5, each written whole to a file of its own.
//
// clipboard_reader_peer WINDOW PNG_FILE DIB_FILE (the window handle in
// hexadecimal, not used). Prints "png N" and "dibv5 N" with the byte counts
// of what it found ("png none" when a format is missing); exits with 0 when
// both were read, 3 when the clipboard could not be opened, 4 when a format
// was missing, 2 on bad arguments.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace {

bool write_format(UINT format, const char* name, const char* path) {
    HANDLE data = GetClipboardData(format);
    if (!data) {
        std::printf("%s none\n", name);
        return false;
    }
    const SIZE_T size = GlobalSize(data);
    const void* bytes = GlobalLock(data);
    if (!bytes) {
        std::printf("%s unlocked\n", name);
        return false;
    }
    FILE* out = std::fopen(path, "wb");
    const bool written = out && std::fwrite(bytes, 1, size, out) == size;
    if (out) std::fclose(out);
    GlobalUnlock(data);
    std::printf("%s %llu\n", name, static_cast<unsigned long long>(size));
    return written;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    // The owner may hold the clipboard for a moment while it writes.
    bool opened = false;
    for (int i = 0; i < 50 && !opened; ++i) {
        opened = OpenClipboard(nullptr) != 0;
        if (!opened) Sleep(20);
    }
    if (!opened) return 3;
    const UINT png = RegisterClipboardFormatW(L"PNG");
    const bool got_png = write_format(png, "png", argv[2]);
    const bool got_dib = write_format(CF_DIBV5, "dibv5", argv[3]);
    CloseClipboard();
    std::fflush(stdout);
    return got_png && got_dib ? 0 : 4;
}
