// What a program's memory at rest belongs to, seen from Windows: its threads and their stacks, its
// heaps, the modules it loaded and its GDI and USER objects, for scripts/bench to lay over the
// pages Linux counts for the process (tools/bench/idle_breakdown.py).
//
//   peltorine_bench_idle_owners WINDOW_CLASS
//
// The program is found by a window of that class. One line per fact:
//   process ID / threads N / gui GDI USER / heap BASE / stack LOW HIGH / thread TEB START
//   region BASE END TYPE ALLOCATION_BASE [MODULE PATH]   (every committed region, in hex)
#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

// Passed through EnumWindows as LPARAM. className goes in, and process comes out as the owner's
// ID, staying 0 when no window matches.
struct Search {
    const wchar_t* className;
    DWORD process;
};

// Returning FALSE stops the enumeration at the first top-level window whose class name matches
// exactly. Windows whose name cannot be read are skipped.
BOOL CALLBACK findProcess(HWND window, LPARAM data) noexcept
{
    auto& search = *reinterpret_cast<Search*>(data);
    wchar_t name[128] = {};
    if (!GetClassNameW(window, name, 128) || lstrcmpW(name, search.className) != 0)
        return TRUE;
    GetWindowThreadProcessId(window, &search.process);
    return FALSE;
}

// The native calls that name a thread's and the process's environment blocks.
struct BasicThreadInformation {
    // Only tebBaseAddress is used; the other fields are there so the size and offsets match what
    // the query with class 0 writes.
    LONG exitStatus;
    void* tebBaseAddress;
    void* uniqueProcess;
    void* uniqueThread;
    ULONG_PTR affinityMask;
    LONG priority;
    LONG basePriority;
};
struct BasicProcessInformation {
    // Only pebBaseAddress is used, as the starting point for the heap list.
    LONG exitStatus;
    void* pebBaseAddress;
    ULONG_PTR affinityMask;
    LONG basePriority;
    ULONG_PTR uniqueProcessId;
    ULONG_PTR inheritedFromUniqueProcessId;
};
using QueryThread = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
using QueryProcess = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);

// x64 layout of the environment blocks.
constexpr std::uintptr_t kTebStackBase = 0x08;
// Read relative to a thread's block; this value is printed as the stack's low end, and
// kTebStackBase as its high end.
constexpr std::uintptr_t kTebDeallocationStack = 0x1478;
constexpr std::uintptr_t kPebNumberOfHeaps = 0xE8;
constexpr std::uintptr_t kPebProcessHeaps = 0xF0;
constexpr int kThreadStartAddress = 9; // ThreadQuerySetWin32StartAddress

// The read's outcome is not checked, so when nothing is copied the caller gets the zero value T{}.
template <typename T>
T readRemote(HANDLE process, std::uintptr_t address)
{
    T value{};
    SIZE_T read = 0;
    ReadProcessMemory(process, reinterpret_cast<const void*>(address), &value, sizeof(value), &read);
    return value;
}

// The first call measures the text including its terminating null, so the string gets size - 1
// characters, and the second call writes the null into the slot std::string keeps past its end.
// For example, "abc" gives size 4 and length 3, and empty text gives size 1 and skips the second
// call.
std::string narrow(const std::wstring& text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string result(size > 0 ? size - 1 : 0, '\0');
    if (size > 1)
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, result.data(), size, nullptr, nullptr);
    return result;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    // Exit code 2 marks a usage error, while 1 marks a search or open failure.
    if (argc < 2) {
        std::fprintf(stderr, "usage: peltorine_bench_idle_owners WINDOW_CLASS\n");
        return 2;
    }
    Search search{argv[1], 0};
    EnumWindows(findProcess, reinterpret_cast<LPARAM>(&search));
    if (!search.process) {
        std::fprintf(stderr, "no window of that class\n");
        return 1;
    }
    // Query rights serve GetGuiResources, the native queries and VirtualQueryEx, and VM_READ
    // serves the remote reads and the module paths.
    const HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, search.process);
    if (!process) {
        std::fprintf(stderr, "cannot open the process\n");
        return 1;
    }
    std::printf("process %lu\n", search.process);
    std::printf("gui %lu %lu\n", GetGuiResources(process, GR_GDIOBJECTS), GetGuiResources(process, GR_USEROBJECTS));

    // The native entry points are looked up at run time; if either is null, its part (heaps or
    // threads) is skipped while the rest still prints.
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    const auto queryThread =
        reinterpret_cast<QueryThread>(reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQueryInformationThread")));
    const auto queryProcess =
        reinterpret_cast<QueryProcess>(reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQueryInformationProcess")));

    BasicProcessInformation basic{};
    // Class 0 is the basic information, and a non-negative status is success.
    if (queryProcess && queryProcess(process, 0, &basic, sizeof(basic), nullptr) >= 0 && basic.pebBaseAddress) {
        const auto peb = reinterpret_cast<std::uintptr_t>(basic.pebBaseAddress);
        const auto heaps = readRemote<ULONG>(process, peb + kPebNumberOfHeaps);
        const auto list = readRemote<std::uintptr_t>(process, peb + kPebProcessHeaps);
        // The count read from the remote process is capped at 64, which bounds the output. Each
        // heap address is read from list + i * sizeof(void*).
        for (ULONG i = 0; i < heaps && i < 64; ++i)
            std::printf("heap %llx\n",
                        static_cast<unsigned long long>(readRemote<std::uintptr_t>(process, list + i * sizeof(void*))));
    }

    int threads = 0;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 entry{};
    entry.dwSize = sizeof(entry);
    // The snapshot holds threads of every process, so entries are filtered by owner and only this
    // process's threads are counted.
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != search.process)
            continue;
        ++threads;
        const HANDLE thread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, entry.th32ThreadID);
        BasicThreadInformation information{};
        if (thread && queryThread && queryThread(thread, 0, &information, sizeof(information), nullptr) >= 0) {
            const auto teb = reinterpret_cast<std::uintptr_t>(information.tebBaseAddress);
            void* startAddress = nullptr;
            // The status is not checked; the start address prints as 0 when the query fails.
            queryThread(thread, kThreadStartAddress, &startAddress, sizeof(startAddress), nullptr);
            std::printf("thread %llx %llx\n", static_cast<unsigned long long>(teb),
                        static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(startAddress)));
            std::printf(
                "stack %llx %llx\n",
                static_cast<unsigned long long>(readRemote<std::uintptr_t>(process, teb + kTebDeallocationStack)),
                static_cast<unsigned long long>(readRemote<std::uintptr_t>(process, teb + kTebStackBase)));
        }
        if (thread)
            CloseHandle(thread);
    }
    CloseHandle(snapshot);
    std::printf("threads %d\n", threads);

    std::map<std::uintptr_t, std::string> modules;
    HMODULE loaded[1024];
    DWORD needed = 0;
    // needed can exceed the 1024-handle buffer, hence the second bound. Keying by base address
    // lets a region's allocation base find its module.
    if (EnumProcessModulesEx(process, loaded, sizeof(loaded), &needed, LIST_MODULES_ALL)) {
        for (DWORD i = 0; i < needed / sizeof(HMODULE) && i < 1024; ++i) {
            wchar_t path[MAX_PATH] = {};
            GetModuleFileNameExW(process, loaded[i], path, MAX_PATH);
            modules[reinterpret_cast<std::uintptr_t>(loaded[i])] = narrow(path);
        }
    }

    MEMORY_BASIC_INFORMATION region{};
    // Walks the address space from 0, one region at a time, until VirtualQueryEx stops returning a
    // full structure past the highest address.
    for (std::uintptr_t address = 0;
         VirtualQueryEx(process, reinterpret_cast<const void*>(address), &region, sizeof(region)) == sizeof(region);) {
        const auto base = reinterpret_cast<std::uintptr_t>(region.BaseAddress);
        const auto end = base + region.RegionSize;
        if (region.State == MEM_COMMIT) {
            const auto allocation = reinterpret_cast<std::uintptr_t>(region.AllocationBase);
            const char* type = region.Type == MEM_IMAGE ? "image" : region.Type == MEM_MAPPED ? "mapped" : "private";
            // A path is attached only when the region's allocation base is exactly a module's
            // base, that is, for regions of that image's own allocation.
            const auto module = modules.find(allocation);
            std::printf("region %llx %llx %s %llx%s%s\n", static_cast<unsigned long long>(base),
                        static_cast<unsigned long long>(end), type, static_cast<unsigned long long>(allocation),
                        module != modules.end() ? " " : "", module != modules.end() ? module->second.c_str() : "");
        }
        // Stops if a region does not advance the address, as when base plus size wraps around.
        if (end <= address)
            break;
        address = end;
    }
    CloseHandle(process);
    return 0;
}
