#!/usr/bin/env bash
# The C example of the device library against the VX7100 simulator: it reads
# the serial number, exports every punch, then the punches from an NSR on,
# and reports a clock that does not answer with its result code.
#   read_clock_example.sh BIN_DIR
source "$(dirname "$0")/common.sh"
bin=$(cd "$1" && pwd)

serial=00071000000000042
start_with_port port "$scratch/sim.out" 'serving on [0-9.]+:[0-9]+' \
  "$bin/vx7100-sim" --port 0 --serial "$serial" --punches 7 --no-console --quiet

cd "$scratch"
mkdir all from5
# The library reads its settings and writes its log in the working folder.
echo "TIMEOUT=1" >Vexor7100.ini

out=$("$bin/read_clock" 127.0.0.1 "$port" all) && status=0 || status=$?
expect_eq "exit status" 0 "$status"
expect_eq "serial line" "serial number: $serial" "$(head -n1 <<<"$out")"
files=(all/REG3_"$serial"_*.txt)
expect_eq "files written" 1 "${#files[@]}"
if [ -f "${files[0]}" ]; then
  expect_eq "punch lines" 7 "$(wc -l <"${files[0]}")"
  bad=$(grep -cvE '^[0-9]{9}\|3\|[0-9]{8}\|[0-9]{4}\|[0-9 ]{12}$' "${files[0]}" || true)
  expect_eq "lines not of the form NSR|3|DDMMYYYY|HHMM|PIS" 0 "$bad"
fi

"$bin/read_clock" 127.0.0.1 "$port" from5 5 >/dev/null
expect_eq "NSRs from 5 on" "000000005 000000006 000000007" \
  "$(cut -d'|' -f1 from5/REG3_*.txt | tr -d '\r' | paste -sd' ')"

# A port where no clock answers (a privileged port nothing here serves): no
# session, within the 1 s reply time-out.
err=$("$bin/read_clock" 127.0.0.1 1 all 2>&1 >/dev/null) && status=0 || status=$?
expect_eq "exit status without a clock" 1 "$status"
expect_eq "error line" "serial number: result -1 (no session: the clock did not answer or refused the key)" "$err"

"$bin/read_clock" 127.0.0.1 "$port" no-such-dir >/dev/null 2>"$scratch/err" && status=0 || status=$?
expect_eq "exit status for a missing directory" 1 "$status"
expect_eq "missing directory" "punch export: result -3 (the directory does not exist)" "$(cat "$scratch/err")"
finish
