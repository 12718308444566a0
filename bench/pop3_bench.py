#!/usr/bin/env python3
"""POP3 speed of letterwell-cli against Python's standard library, side by side,
against the test suite's Dovecot on 127.0.0.1.

  pop3_bench.py listing BUILD_DIR [--messages 2000] [--size 3000] [--runs 3]
  pop3_bench.py download BUILD_DIR [--mb 50]

BUILD_DIR holds tools/cli/letterwell-cli and bench/lw_bench_dovecot (a build
with -DLETTERWELL_BUILD_BENCH=ON, best in Release). Prints one line per
contender: wall time, CPU time, peak resident memory, and the rate.
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def start_server(build, args):
    server = subprocess.Popen([os.path.join(build, "bench", "lw_bench_dovecot")] + args,
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    line = server.stdout.readline().split()
    if len(line) != 2 or line[0] != "PORT":
        server.kill()
        sys.exit("the Dovecot launcher did not start")
    return server, line[1]


def run(argv, env):
    """Runs argv in a child and returns (wall, cpu, peak RSS MB, stdout) from wait4."""
    start = time.perf_counter()
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        proc = subprocess.Popen(argv, env=env, stdout=out, stderr=err)
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.perf_counter() - start
        proc.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        err.seek(0)
        if proc.returncode != 0:
            sys.exit(f"{argv[0]} failed ({proc.returncode}): {err.read().decode(errors='replace')}")
        return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024.0, out.read()


def listing(opts):
    server, port = start_server(opts.build, ["--messages", str(opts.messages), "--size", str(opts.size)])
    env = dict(os.environ, LETTERWELL_PASSWORD="bench")
    cli = [os.path.join(opts.build, "tools", "cli", "letterwell-cli"), "list",
           "--host", "127.0.0.1", "--port", port, "--user", "bench"]
    peer = [sys.executable, os.path.join(HERE, "pop3_peer.py"), "list", "127.0.0.1", port, "bench"]
    try:
        best = {}
        for _ in range(opts.runs):
            for name, argv in (("letterwell-cli", cli), ("python poplib", peer)):
                wall, cpu, rss, _ = run(argv, env)
                if name not in best or wall < best[name][0]:
                    best[name] = (wall, cpu, rss)
        n = opts.messages
        for name, (wall, cpu, rss) in best.items():
            print(f"{name:15s} {n} messages in {wall:6.3f} s = {n / wall:8.0f} msg/s, "
                  f"CPU {cpu / n * 1e6:6.1f} us/msg, peak RSS {rss:6.1f} MB")
        ratio = best["python poplib"][0] / best["letterwell-cli"][0]
        print(f"ratio letterwell-cli / python: {ratio:.2f}x (best of {opts.runs} runs each)")
    finally:
        server.stdin.close()
        server.wait()


def download(opts):
    server, port = start_server(opts.build, ["--messages", "0", "--attachment-mb", str(opts.mb)])
    env = dict(os.environ, LETTERWELL_PASSWORD="bench")
    try:
        with tempfile.TemporaryDirectory() as folder:
            size = None
            contenders = []
            for name in ("letterwell-cli", "curl", "python"):
                target = os.path.join(folder, name)
                os.mkdir(target)
                if name == "letterwell-cli":
                    argv = [os.path.join(opts.build, "tools", "cli", "letterwell-cli"), "show", "1",
                            "--save-attachments", target, "--host", "127.0.0.1", "--port", port,
                            "--user", "bench"]
                elif name == "curl":
                    argv = ["curl", "-s", "-u", "bench:bench", "-o", os.path.join(target, "raw"),
                            f"pop3://127.0.0.1:{port}/1"]
                else:
                    argv = [sys.executable, os.path.join(HERE, "pop3_peer.py"), "show", "127.0.0.1", port,
                            "bench", "1", target]
                wall, cpu, rss, _ = run(argv, env)
                contenders.append((name, wall, cpu, rss))
                if name != "curl":  # the attachment must be there, whole
                    saved = os.path.join(target, "data.bin")
                    if os.path.getsize(saved) != opts.mb * 1024 * 1024 // 3 * 3:
                        sys.exit(f"{name} saved {os.path.getsize(saved)} bytes, not the attachment")
            size = os.path.getsize(os.path.join(folder, "curl", "raw"))
            curl_rate = None
            for name, wall, cpu, rss in contenders:
                rate = size / wall / 1e6
                if name == "curl":
                    curl_rate = rate
                print(f"{name:15s} {size / 1e6:6.1f} MB in {wall:6.3f} s = {rate:7.1f} MB/s, "
                      f"CPU {cpu:6.2f} s, peak RSS {rss:7.1f} MB")
            lw = [c for c in contenders if c[0] == "letterwell-cli"][0]
            print(f"letterwell-cli / curl throughput: {size / lw[1] / 1e6 / curl_rate:.2f}x")
    finally:
        server.stdin.close()
        server.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=["listing", "download"])
    parser.add_argument("build")
    parser.add_argument("--messages", type=int, default=2000)
    parser.add_argument("--size", type=int, default=3000)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--mb", type=int, default=50)
    opts = parser.parse_args()
    listing(opts) if opts.mode == "listing" else download(opts)


if __name__ == "__main__":
    main()
