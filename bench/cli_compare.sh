#!/usr/bin/env bash
# kryp against gpg --symmetric and age -p on one generated text file, in one run:
#   kryp encrypt at least 5x faster than either, kryp decrypt at least 2x faster than either,
#   and the peak resident memory of kryp decrypt -o and kryp encrypt of a file at most 32 MiB at
#   any size; also what decrypting to standard output costs (it verifies in a first pass).
# Usage: bench/cli_compare.sh [PATH_TO_KRYP]    (default: build/cli/src/cli/kryp)
# Environment: KRYP_BENCH_MB (document size in MiB, default 100), KRYP_BENCH_RUNS (best of, default 3),
#              KRYP_BENCH_DIR (where the files go, default a fresh folder under $TMPDIR or /tmp).
# Exits 1 when a target is missed, 2 when something needed is missing.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
kryp="$(realpath "${1:-$root/build/cli/src/cli/kryp}")"
megabytes="${KRYP_BENCH_MB:-100}"
runs="${KRYP_BENCH_RUNS:-3}"

for tool in "$kryp" gpg gpgconf age python3 /usr/bin/time; do
  if ! command -v "$tool" >/dev/null; then
    echo "cli_compare: $tool is missing (gpg: gnupg, age: age, /usr/bin/time: time)" >&2
    exit 2
  fi
done

work="$(mktemp -d "${KRYP_BENCH_DIR:-${TMPDIR:-/tmp}}/kryp-compare.XXXXXX")"
export GNUPGHOME="$work/gnupg"
mkdir -m 700 "$GNUPGHOME"
cleanup() {
  gpgconf --kill gpg-agent >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

# The passphrase is an argument of this script's own helper only, never of the measured tools.
passphrase="bench passphrase $(od -An -N8 -tx8 /dev/urandom | tr -d ' ')"
printf '%s\n' "$passphrase" > "$work/passphrase"
chmod 600 "$work/passphrase"

python3 - "$work" "$kryp" "$megabytes" "$runs" <<'PY'
import os, random, re, select, subprocess, sys, time

work, kryp, megabytes, runs = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
passphrase_file = os.path.join(work, "passphrase")
with open(passphrase_file, "rb") as f:
    passphrase = f.read().rstrip(b"\n")
document = os.path.join(work, "document.txt")
size = megabytes * 1024 * 1024


def make_document():
    # Prose-like UTF-8 text, as a large notes file would hold, so gpg's compression has real work.
    rng = random.Random(1)
    words = [w.encode() for w in (
        "the of and to in is that for it as was with be by on not he this are or his from at which "
        "but have an they you were her all she there would their we him been has when who will more "
        "no if out so said what up its about into than them can only other new some could time these "
        "Straße naïve café Übermaß résumé façade").split()]
    with open(document, "wb") as f:
        written = 0
        while written < size:
            chunk = b"".join(b" ".join(rng.choices(words, k=rng.randint(6, 16))) + b".\n" for _ in range(20000))
            if written + len(chunk) > size:
                chunk = chunk[:chunk.rfind(b"\n", 0, size - written) + 1]  # whole lines keep it UTF-8
                if not chunk:
                    break
            f.write(chunk)
            written += len(chunk)


def run_plain(args):
    start = time.perf_counter()
    subprocess.run(args, check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def run_on_terminal(args, answers):
    """Runs args with a pseudo-terminal as controlling terminal, typing the passphrase at each prompt."""
    master, slave = os.openpty()
    slave_name = os.ttyname(slave)

    def take_terminal():
        os.close(os.open(slave_name, os.O_RDWR))

    start = time.perf_counter()
    process = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               start_new_session=True, preexec_fn=take_terminal)
    seen, answered = b"", 0
    try:
        while answered < answers and process.poll() is None:
            ready, _, _ = select.select([master], [], [], 0.01)
            if ready:
                seen += os.read(master, 4096)
            if b"passphrase" in seen and seen.rstrip().endswith(b":"):
                os.write(master, passphrase + b"\n")
                answered += 1
                seen = b""
        process.wait()
    finally:
        os.close(master)
        os.close(slave)
    elapsed = time.perf_counter() - start
    if process.returncode != 0:
        raise SystemExit(f"cli_compare: {' '.join(args)} failed with status {process.returncode}")
    return elapsed


def best(measure):
    return min(measure() for _ in range(runs))


def peak_kib(args):
    result = subprocess.run(["/usr/bin/time", "-v", *args], check=True, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    return int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", result.stderr).group(1))


def same_content(a, b):
    with open(a, "rb") as x, open(b, "rb") as y:
        while True:
            p, q = x.read(1 << 20), y.read(1 << 20)
            if p != q:
                return False
            if not p:
                return True


make_document()
path = lambda name: os.path.join(work, name)
gpg_batch = ["gpg", "--batch", "--yes", "--quiet", "--pinentry-mode", "loopback", "--passphrase-file", passphrase_file]

commands = {
    "kryp": {
        "encrypt": lambda: run_plain([kryp, "encrypt", "--password-file", passphrase_file, "-o", path("doc.kryp"), document]),
        "decrypt": lambda: run_plain([kryp, "decrypt", "--password-file", passphrase_file, "-o", path("kryp.out"), path("doc.kryp")]),
    },
    "gpg": {
        "encrypt": lambda: run_plain([*gpg_batch, "--symmetric", "-o", path("doc.gpg"), document]),
        "decrypt": lambda: run_plain([*gpg_batch, "--decrypt", "-o", path("gpg.out"), path("doc.gpg")]),
    },
    "age": {
        "encrypt": lambda: run_on_terminal(["age", "-p", "-o", path("doc.age"), document], answers=2),
        "decrypt": lambda: run_on_terminal(["age", "-d", "-o", path("age.out"), path("doc.age")], answers=1),
    },
}

times = {}
for tool, steps in commands.items():
    for step in ("encrypt", "decrypt"):
        times[tool, step] = best(steps[step])
for tool in commands:
    if not same_content(document, path(f"{tool}.out")):
        raise SystemExit(f"cli_compare: {tool} did not give the document back")

peaks = {
    "decrypt -o": peak_kib([kryp, "decrypt", "--password-file", passphrase_file, "-o", path("kryp.out"), path("doc.kryp")]) * 1024,
    "encrypt -o": peak_kib([kryp, "encrypt", "--password-file", passphrase_file, "-o", path("doc2.kryp"), document]) * 1024,
    "decrypt to stdout": peak_kib([kryp, "decrypt", "--password-file", passphrase_file, path("doc.kryp")]) * 1024,
}
to_stdout = best(lambda: run_plain([kryp, "decrypt", "--password-file", passphrase_file, path("doc.kryp")]))
kryp_size = os.path.getsize(path("doc.kryp"))
document_size = os.path.getsize(document)

mib = lambda n: n / (1024 * 1024)
print(f"document: {mib(document_size):.1f} MiB of UTF-8 text; best of {runs} runs; files in {work}")
print(f"{'':8}{'encrypt':>10}{'decrypt':>10}")
for tool in commands:
    print(f"{tool:8}{times[tool, 'encrypt']:>9.3f}s{times[tool, 'decrypt']:>9.3f}s")

checks = []
for other in ("gpg", "age"):
    checks.append((f"encrypt: {other} / kryp", times[other, "encrypt"] / times["kryp", "encrypt"], 5.0))
for other in ("gpg", "age"):
    checks.append((f"decrypt: {other} / kryp", times[other, "decrypt"] / times["kryp", "decrypt"], 2.0))
print()
failed = False
for name, ratio, target in checks:
    ok = ratio >= target
    failed |= not ok
    print(f"{name:24} {ratio:7.1f}x  (target >= {target:.0f}x)  {'ok' if ok else 'MISSED'}")
for name, peak in peaks.items():
    target = 32 * 1024 * 1024
    ok = name == "decrypt to stdout" or peak <= target
    failed |= not ok
    print(f"kryp {name:18} peak RSS {mib(peak):6.1f} MiB  (document {mib(document_size):.0f} MiB; target <= 32 MiB)"
          f"  {'ok' if ok else 'MISSED'}")
print(f"kryp decrypt to standard output: {to_stdout:.3f}s, {to_stdout / times['kryp', 'decrypt']:.2f}x decrypt -o"
      " (a first pass checks the tag and the text before anything is written)")
sys.exit(1 if failed else 0)
PY
