#!/usr/bin/env python3
"""The main window beside the command-line companion, against the same Dovecot in
the same run: 10,000 messages listed by both (best of RUNS), the ratio of the
times (goal: the window at most 1.5x), the window's resident memory with every
row listed (goal: below 150 MB), and the longest gap between two ticks of a
10 ms timer in the window during the listing and during the download of a
50 MB message (the anti-freeze on).

    bench/window_bench.py BUILD_DIR [--messages N] [--mb MB] [--runs R]
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pop3_bench import run, start_server  # noqa: E402


def figures(output):
    return {k: float(v) for k, v in (line.split() for line in output.decode().splitlines() if line.strip())}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--messages", type=int, default=10000)
    parser.add_argument("--size", type=int, default=3000)
    parser.add_argument("--mb", type=int, default=50)
    parser.add_argument("--runs", type=int, default=3)
    opts = parser.parse_args()

    server, port = start_server(opts.build, ["--messages", str(opts.messages), "--size", str(opts.size),
                                             "--attachment-mb", str(opts.mb)])
    env = dict(os.environ, LETTERWELL_PASSWORD="bench", QT_QPA_PLATFORM="offscreen")
    cli = [os.path.join(opts.build, "tools", "cli", "letterwell-cli"), "list",
           "--host", "127.0.0.1", "--port", port, "--user", "bench"]
    window = [os.path.join(opts.build, "bench", "lw_bench_window"), port, "bench"]
    try:
        cli_best = None
        window_best = None
        for _ in range(opts.runs):
            wall, _, rss, _ = run(cli, env)
            if cli_best is None or wall < cli_best[0]:
                cli_best = (wall, rss)
            wall, _, peak, out = run(window, env)
            got = figures(out)
            if window_best is None or got["window_list_seconds"] < window_best["window_list_seconds"]:
                window_best = dict(got, peak_rss=peak)
    finally:
        server.stdin.close()
        server.wait()

    rows = int(window_best["window_rows"])
    print(f"letterwell-cli list : {rows} messages in {cli_best[0]:6.3f} s (whole process), peak RSS {cli_best[1]:6.1f} MB")
    print(f"main window listing : {rows} messages in {window_best['window_list_seconds']:6.3f} s "
          f"(connect to last row), RSS with every row {window_best['window_rss_mb']:6.1f} MB")
    print(f"ratio window / cli  : {window_best['window_list_seconds'] / cli_best[0]:.2f}x (goal <= 1.5x; best of {opts.runs})")
    print(f"longest gap between timer ticks during the listing : {window_best['window_list_max_gap_ms']:.0f} ms")
    print(f"{opts.mb} MB download in the window: {window_best['window_download_seconds']:6.3f} s, longest gap "
          f"{window_best['window_download_max_gap_ms']:.0f} ms, RSS afterwards {window_best['window_rss_after_download_mb']:.1f} MB, "
          f"peak RSS {window_best['peak_rss']:.1f} MB")


if __name__ == "__main__":
    main()
