"""costgen.exe is one file to copy, that every Windows from XP SP3 to 11 starts: a 32-bit
program (which 64-bit Windows runs too) that says it needs no newer Windows than XP, and imports
only what XP SP3's own DLLs export, none of the compiler's own runtime (libstdc++, libgcc,
winpthread)."""

import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
from stopping import TestCase, main  # noqa: E402

OBJDUMP, PROGRAM = sys.argv.pop(1), sys.argv.pop(1)

# What the program may import: calls that XP SP3's DLLs export (each looked up in the Windows
# documentation's minimum supported client, or in XP's msvcrt.dll, before it is added here). A
# call that is not listed fails the test until it is checked the same way: a newer one (such as
# GetTickCount64, from Vista on) would keep XP from starting the program at all.
XP_SP3 = {
    "kernel32.dll": set("""
    CloseHandle CreateFileA CreateFileW CreateMutexA CreateSemaphoreW DeleteCriticalSection
    DeleteFileA DeleteFileW EnterCriticalSection ExitProcess FillConsoleOutputAttribute
    FillConsoleOutputCharacterA FlushConsoleInputBuffer FlushFileBuffers FormatMessageA
    FormatMessageW FreeLibrary GetConsoleCP GetConsoleMode GetConsoleOutputCP GetConsoleProcessList
    GetConsoleScreenBufferInfo GetCurrentProcess GetCurrentProcessId GetCurrentThreadId
    GetFileAttributesA GetFileAttributesW GetFileInformationByHandle GetFileType GetFullPathNameA
    GetFullPathNameW GetLastError GetModuleFileNameA GetModuleFileNameW GetModuleHandleA
    GetModuleHandleW GetProcAddress GetShortPathNameW GetStartupInfoA GetStdHandle GetTickCount
    InitializeCriticalSection IsDBCSLeadByteEx LeaveCriticalSection LoadLibraryA LoadLibraryW
    MoveFileExA MoveFileExW MultiByteToWideChar PeekNamedPipe QueryPerformanceCounter
    ReadConsoleInputW ReadFile ReleaseMutex ReleaseSemaphore SetConsoleCP SetConsoleCtrlHandler
    SetConsoleCursorPosition SetConsoleMode SetConsoleOutputCP SetEndOfFile SetErrorMode
    SetFilePointerEx SetLastError SetUnhandledExceptionFilter Sleep TerminateProcess TlsAlloc
    TlsFree TlsGetValue TlsSetValue VirtualProtect VirtualQuery WaitForSingleObject
    WideCharToMultiByte WriteConsoleA WriteFile
""".split()),
    "advapi32.dll": set("""
    CryptAcquireContextA CryptGenRandom CryptReleaseContext
""".split()),
    "msvcrt.dll": set("""
    __getmainargs __initenv __mb_cur_max __p__acmdln __p__commode __p__fmode __set_app_type
    __setusermatherr _amsg_exit _cexit _close _errno _exit _get_osfhandle _initterm _iob _lock
    _onexit _open _open_osfhandle _read _setmode _unlock _write abort atoi calloc exit fflush
    fprintf fputc fputs free fwrite localeconv malloc memchr memcmp memcpy memmove memset
    realloc setlocale setvbuf signal strchr strcmp strerror strlen strncmp vfprintf wcslen
""".split()),
}


class Imports(TestCase):
    def setUp(self):
        super().setUp()
        self.headers = subprocess.run([OBJDUMP, "-p", PROGRAM], capture_output=True, text=True,
                                      check=True).stdout

    def test_a_32_bit_program_for_windows_xp_and_later(self):
        self.assertTrue("(PE32)" in self.headers, "a 32-bit program, not PE32+")
        for field in ("MajorSubsystemVersion", "MajorOSystemVersion"):
            major = int(re.search(r"^%s\s+(\d+)" % field, self.headers, re.M).group(1))
            self.assertLessEqual(major, 5, field)

    def test_only_what_windows_xp_exports(self):
        imported, dll = set(), None
        for line in self.headers.splitlines():
            if line.strip().startswith("DLL Name:"):
                dll = line.split(":", 1)[1].strip().lower()
            elif dll and re.match(r"^\t[0-9a-f]+\s+\d+\s+\S+", line):
                imported.add((dll, line.split()[2]))
        self.assertIn("kernel32.dll", {d for d, _ in imported})
        self.assertEqual(sorted("%s: %s" % (d, f) for d, f in imported
                                if f not in XP_SP3.get(d, ())), [])


if __name__ == "__main__":
    main()
