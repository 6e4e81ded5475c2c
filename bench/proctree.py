"""What a program costs as a whole: its process and every process below it
(the web engine's network and web processes, bubblewrap and its D-Bus
proxy), read from /proc. Shared by the benchmarks and the system tests."""
import os

TICK = os.sysconf("SC_CLK_TCK")


def tree(pid):
    """pid and all its descendants."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(ppid, []).append(int(entry))
            except (OSError, IndexError, ValueError):
                pass
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(children.get(p, []))
    return out


def memory(pid):
    """(RSS KiB, PSS KiB, processes) summed over the process tree. PSS counts
    a page shared by n processes as 1/n in each, so shared libraries count
    once in the sum."""
    rss = pss = count = 0
    for p in tree(pid):
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Rss:"):
                        rss += int(line.split()[1])
                    elif line.startswith("Pss:"):
                        pss += int(line.split()[1])
            count += 1
        except OSError:
            pass
    return rss, pss, count


def activity(pid):
    """{pid: (CPU seconds, wake-ups)} of every process in the tree: user and
    system time of the process (its ended threads included), and the context
    switches, voluntary and not, of its threads that run."""
    out = {}
    for p in tree(pid):
        try:
            with open(f"/proc/{p}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            cpu = (int(fields[11]) + int(fields[12])) / TICK  # utime, stime
            switches = 0
            for task in os.listdir(f"/proc/{p}/task"):
                with open(f"/proc/{p}/task/{task}/status") as f:
                    for line in f:
                        if line.startswith(("voluntary_ctxt_switches:",
                                            "nonvoluntary_ctxt_switches:")):
                            switches += int(line.split()[1])
            out[p] = (cpu, switches)
        except (OSError, IndexError, ValueError):
            pass
    return out


def spent(before, after):
    """(CPU seconds, wake-ups) of the tree between two activity() readings.
    A process that started in between counts from zero; one that ended is
    left out, as are the threads that ended in between."""
    cpu = wakeups = 0
    for p, (c, w) in after.items():
        c0, w0 = before.get(p, (0, 0))
        cpu += c - c0
        wakeups += w - w0
    return cpu, wakeups
