#!/usr/bin/env python3
"""Where a program's anonymous memory at rest goes, next to a yardstick program's (scripts/bench).

    idle_breakdown.py NAME PID OWNERS NAME PID OWNERS

PID is the Linux process of a Windows program under Wine, OWNERS what peltorine_bench_idle_owners
printed for it. Every anonymous page Linux counts (present, private, not a file's page: what RssAnon
adds up) is laid at the door of what holds it: a module's image, a thread's stack, a heap, other
Windows allocations, or Wine's own memory that Windows does not see (Unix heap, libraries, stacks).
"""
import os
import struct
import sys
from collections import defaultdict

PAGE = os.sysconf("SC_PAGE_SIZE")


def read_owners(path):
    owners = {"regions": [], "stacks": [], "heaps": set(), "tebs": [], "threads": 0, "gui": ("?", "?")}
    with open(path, encoding="utf-8", errors="replace") as lines:
        for line in lines:
            words = line.strip().split(" ", 5)
            if not words:
                continue
            kind = words[0]
            if kind == "region":
                owners["regions"].append((int(words[1], 16), int(words[2], 16), words[3], int(words[4], 16),
                                          words[5] if len(words) > 5 else ""))
            elif kind == "stack":
                owners["stacks"].append((int(words[1], 16), int(words[2], 16)))
            elif kind == "heap":
                owners["heaps"].add(int(words[1], 16))
            elif kind == "thread":
                owners["tebs"].append(int(words[1], 16))
                owners.setdefault("starts", []).append(int(words[2], 16) if len(words) > 2 else 0)
            elif kind == "threads":
                owners["threads"] = int(words[1])
            elif kind == "gui":
                owners["gui"] = (words[1], words[2])
    owners["regions"].sort()
    return owners


def module_name(path):
    return path.replace("\\", "/").rsplit("/", 1)[-1].lower()


def windows_owner(owners, region):
    start, end, kind, allocation, module = region
    if kind == "image":
        return "image: " + (module_name(module) if module else "(unnamed image)")
    if kind == "mapped":
        return "Windows file mappings and sections"
    if any(low == allocation or low <= start < high for low, high in owners["stacks"]):
        return "thread stacks"
    if allocation in owners["heaps"]:
        return "Windows heaps (their first segments)"
    if any(start <= teb < end for teb in owners["tebs"]):
        return "thread environment blocks"
    return "other Windows allocations (heap growth, large blocks, ...)"


def unix_owner(name):
    if name == "[heap]":
        return "Unix heap (malloc: GDI objects, fonts, X11)"
    if name.startswith("[stack"):
        return "Unix main stack"
    if not name or name.startswith("["):
        return "Wine's own unnamed memory (Unix-side thread stacks, ...)"
    base = module_name(name)
    if ".so" in base:
        return "Unix libraries"
    if base.endswith((".dll", ".exe", ".drv", ".ocx", ".sys", ".acm")):
        return "image: " + base
    return "other files: " + base


def anonymous_pages(pid):
    """Yields (address, mapping name) for each anonymous resident page of the process."""
    with open("/proc/%d/smaps" % pid) as smaps, open("/proc/%d/pagemap" % pid, "rb") as pagemap:
        mapping = None
        for line in smaps:
            head = line.split(None, 5)
            if "-" in head[0] and not head[0].endswith(":"):
                low, high = (int(x, 16) for x in head[0].split("-"))
                mapping = (low, high, head[5].strip() if len(head) > 5 else "")
            elif head[0] == "Anonymous:" and int(head[1]) > 0 and mapping:
                low, high, name = mapping
                pagemap.seek(low // PAGE * 8)
                data = pagemap.read((high - low) // PAGE * 8)
                for i in range(len(data) // 8):
                    (entry,) = struct.unpack_from("<Q", data, i * 8)
                    if entry >> 63 & 1 and not entry >> 61 & 1:
                        yield low + i * PAGE, name


def breakdown(pid, owners):
    totals = defaultdict(int)
    allocations = defaultdict(int)
    regions = owners["regions"]
    starts = [region[0] for region in regions]
    import bisect

    for address, name in anonymous_pages(pid):
        i = bisect.bisect_right(starts, address) - 1
        if i >= 0 and address < regions[i][1]:
            owner = windows_owner(owners, regions[i])
            allocations[(regions[i][3], owner)] += PAGE // 1024
        else:
            owner = unix_owner(name)
        totals[owner] += PAGE // 1024
    owners["allocations"] = allocations
    return totals


def group(owner):
    if owner.startswith("image: "):
        return "images of Windows modules"
    return owner


def main():
    if len(sys.argv) != 7:
        sys.exit(__doc__)
    programs = []
    for i in (1, 4):
        name, pid, path = sys.argv[i], int(sys.argv[i + 1]), sys.argv[i + 2]
        owners = read_owners(path)
        programs.append((name, owners, breakdown(pid, owners)))
    (first, first_owners, a), (second, second_owners, b) = programs
    width = 62
    print("  %-*s %9s %9s %9s" % (width, "anonymous kB by owner", first[:9], second[:9], "more"))
    rows = defaultdict(lambda: [0, 0])
    for owner, kb in a.items():
        rows[group(owner)][0] += kb
    for owner, kb in b.items():
        rows[group(owner)][1] += kb
    for owner, (x, y) in sorted(rows.items(), key=lambda item: item[1][1] - item[1][0]):
        print("  %-*s %9d %9d %+9d" % (width, owner, x, y, x - y))
    print("  %-*s %9d %9d %+9d" % (width, "total (RssAnon)", sum(a.values()), sum(b.values()),
                                    sum(a.values()) - sum(b.values())))
    print("  module images that differ:")
    modules = sorted({o for o in a if o.startswith("image: ")} | {o for o in b if o.startswith("image: ")},
                     key=lambda o: b.get(o, 0) - a.get(o, 0))
    for owner in modules:
        if a.get(owner, 0) != b.get(owner, 0):
            print("    %-*s %9d %9d %+9d" % (width - 2, owner[7:], a.get(owner, 0), b.get(owner, 0),
                                             a.get(owner, 0) - b.get(owner, 0)))
    loaded = [{module_name(r[4]) for r in owners["regions"] if r[2] == "image" and r[4]}
              for owners in (first_owners, second_owners)]
    print("  modules only %s loaded: %s" % (first, " ".join(sorted(loaded[0] - loaded[1])) or "none"))
    print("  modules only %s loaded: %s" % (second, " ".join(sorted(loaded[1] - loaded[0])) or "none"))
    for name, owners in ((first, first_owners), (second, second_owners)):
        gdi, user = owners["gui"]
        objects = ("%s GDI objects, %s USER objects" % (gdi, user) if (gdi, user) != ("0", "0")
                   else "GDI and USER objects not counted (GetGuiResources answers 0 here)")
        print("  %s: %d threads, %s" % (name, owners["threads"], objects))
        for teb, start in zip(owners["tebs"], owners.get("starts", [])):
            module = next((r[4] for r in owners["regions"] if r[0] <= start < r[1] and r[2] == "image"), "")
            print("    thread started at %x %s" % (start, module_name(module) if module else ""))
        if os.environ.get("IDLE_BREAKDOWN_DETAIL"):
            biggest = sorted(owners["allocations"].items(), key=lambda item: -item[1])[:20]
            for (base, owner), kb in biggest:
                committed = sum(r[1] - r[0] for r in owners["regions"] if r[3] == base) // 1024
                print("    allocation %12x %6d kB of %6d kB committed  %s" % (base, kb, committed, owner))


if __name__ == "__main__":
    main()
