#!/usr/bin/env bash
# The Debian package installed for real with dpkg, as an administrator does:
# the layout, modes and owners; the service account can change no program
# and cannot read past its own files; the program run as that account writes
# only into /var/lib/pontalis; the installed unit's systemd-analyze score;
# `remove` keeps the data folder and the account, `purge` removes both.
# Needs root, and a machine where no pontalis package or account exists yet
# (it exits 77, skipped, otherwise); it purges what it installed at exit.
#   deb_install.sh FILE.deb
#   deb_install.sh --build BUILD_DIR    makes the package there with cpack first
source "$(dirname "$0")/common.sh"

skip() {
  echo "skipped: $*"
  exit 77
}
[ "$(id -u)" = 0 ] || skip "installing a package needs root"
for tool in dpkg runuser useradd flock; do
  command -v "$tool" >/dev/null || skip "$tool is missing"
done

# One install at a time on this machine, whoever runs the tests.
exec 9>"${TMPDIR:-/tmp}/pontalis-deb-install.lock"
flock -w 600 9 || skip "another package test holds the install lock"
dpkg-query -W -f='${Status}' pontalis 2>/dev/null | grep -q installed &&
  skip "a pontalis package is installed here; it is left alone"
getent passwd pontalis >/dev/null && skip "an account pontalis exists here; it is left alone"
[ -e /opt/pontalis ] || [ -e /var/lib/pontalis ] && skip "/opt/pontalis or /var/lib/pontalis exists"

package_under_test "$@"

installed=0
purge_at_exit() {
  if ((installed)); then dpkg --purge pontalis >/dev/null 2>&1 || true; fi
  cleanup
}
trap purge_at_exit EXIT

# dpkg takes its lock at once or fails: wait for another dpkg a while.
run_dpkg() {
  local i
  for i in $(seq 30); do
    if dpkg "$@" >>"$scratch/dpkg.log" 2>&1; then return 0; fi
    grep -q 'dpkg frontend lock\|lock-frontend\|locked by another' "$scratch/dpkg.log" || return 1
    sleep 2
  done
  return 1
}

programs=/opt/pontalis
data=/var/lib/pontalis
owner() { stat -c '%U:%G %a' "$1" 2>&1; }

installed=1
run_dpkg -i "$deb" || { cat "$scratch/dpkg.log" >&2; fail "dpkg -i failed"; finish; }

# --- Layout, modes and owners.
expect_eq "$programs" "root:root 755" "$(owner "$programs")"
expect_eq "$data" "pontalis:pontalis 750" "$(owner "$data")"
expect_eq "Varzo_Con.ini" "root:pontalis 640" "$(owner "$programs/Varzo_Con.ini")"
expect_eq "Pontalis.ini" "root:pontalis 640" "$(owner "$programs/Pontalis.ini")"
expect_eq "DATA_DIRECTORY in Pontalis.ini" "DATA_DIRECTORY=$data" \
  "$(grep '^DATA_DIRECTORY=' "$programs/Pontalis.ini")"
expect_eq "/usr/sbin/Pontalis" "$programs/Pontalis" "$(readlink /usr/sbin/Pontalis)"
expect_eq "account" "$data:/usr/sbin/nologin" "$(getent passwd pontalis | cut -d: -f6,7)"
expect_eq "files in $programs not root's" "" "$(find "$programs" ! -user root | paste -sd' ')"
expect_eq "files in $programs writable by group or others" "" \
  "$(find "$programs" ! -type l -perm /022 | paste -sd' ')"

# --- Acting as the service's account: every program file, folder, the unit
# and the command link stay as they are, whatever it tries; what it may read
# it reads; another account reads neither the settings nor the data.
as_service() { runuser -u pontalis -- "$@" 2>/dev/null; }
changed=()
while IFS= read -r -d '' path; do
  if [ -d "$path" ]; then
    as_service sh -c ': >"$1/intruso"' sh "$path" && changed+=("$path/intruso")
    as_service mv "$path" "$path.old" && changed+=("$path (moved)")
  else
    as_service sh -c 'printf x >>"$1"' sh "$path" && changed+=("$path")
    as_service ln -sf /bin/sh "$path" && changed+=("$path (replaced)")
  fi
done < <(find "$programs" /lib/systemd/system/Pontalis.service /usr/sbin/Pontalis -print0)
expect_eq "program files the service account changed" "" "${changed[*]}"
as_service cp /bin/sh "$programs/vx7100" && fail "the service account swapped vx7100"
as_service cat "$programs/Varzo_Con.ini" >/dev/null || fail "the service account cannot read Varzo_Con.ini"
as_service sh -c ': >"$1/escrita"' sh "$data" || fail "the service account cannot write $data"
for path in "$programs/Varzo_Con.ini" "$programs/Pontalis.ini" "$data/escrita"; do
  runuser -u nobody -- cat "$path" >/dev/null 2>&1 && fail "nobody reads $path"
done

# --- The command on the PATH, as the service's account: its log goes to the
# data folder (no database: the cycle fails), and no secret file is
# readable by all.
(cd / && runuser -u pontalis -- env PONTALIS_STATUS_ADDRESS=off Pontalis --once \
  >"$scratch/once.out" 2>&1) && status=0 || status=$?
expect_eq "Pontalis --once without a database" 1 "$status"
[ -f "$data/Pontalis.log" ] || fail "no $data/Pontalis.log: $(cat "$scratch/once.out")"
[ -e "$programs/Pontalis.log" ] && fail "the log went to $programs"
grep -q 'pode ser lido por qualquer' "$data/Pontalis.log" 2>/dev/null &&
  fail "a private file named as readable by all: $(grep 'pode ser lido' "$data/Pontalis.log")"

# --- An account that may not read the settings is told so, and nothing runs.
(cd / && runuser -u nobody -- Pontalis --status >"$scratch/nobody.out" 2>&1) && status=0 || status=$?
expect_eq "Pontalis --status as nobody" 4 "$status"
expect_eq "what nobody is told" \
  "Pontalis: não foi possível ler $programs/Pontalis.ini: execute como administrador ou como o usuário do serviço" \
  "$(cat "$scratch/nobody.out")"

# --- Another copy of the program cannot take the packaged service over: its
# /INSTALL finds the package's unit in /lib, changes nothing and exits 2.
mkdir -p "$scratch/outra"
cp "$programs/Pontalis" "$programs/libVexor7100.so" "$scratch/outra/"
"$scratch/outra/Pontalis" /INSTALL >"$scratch/install.out" 2>&1 && status=0 || status=$?
expect_eq "/INSTALL of another copy" 2 "$status"
grep -q "registrado para outro programa ($programs/Pontalis)" "$scratch/install.out" ||
  fail "/INSTALL of another copy does not name the installed program: $(cat "$scratch/install.out")"
if [ -e /etc/systemd/system/Pontalis.service ]; then
  fail "/INSTALL of another copy wrote /etc/systemd/system/Pontalis.service"
  rm -f /etc/systemd/system/Pontalis.service
fi

# --- The installed unit's exposure score.
if command -v systemd-analyze >/dev/null; then
  score=$(unit_exposure /lib/systemd/system/Pontalis.service)
  echo "systemd-analyze security --offline=true (installed unit): exposure $score"
  expect_at_most "exposure score of the installed unit" 3.0 "$score"
fi

# --- remove keeps the data, the settings and the account; purge takes them.
run_dpkg -r pontalis || fail "dpkg -r failed: $(tail -n 5 "$scratch/dpkg.log")"
[ -f "$data/Pontalis.log" ] || fail "remove lost $data/Pontalis.log"
[ -f "$programs/Varzo_Con.ini" ] || fail "remove lost the connection string"
getent passwd pontalis >/dev/null || fail "remove deleted the account"
[ -e "$programs/Pontalis" ] && fail "remove left the program"
[ -L /usr/sbin/Pontalis ] && fail "remove left /usr/sbin/Pontalis"
run_dpkg --purge pontalis || fail "dpkg --purge failed: $(tail -n 5 "$scratch/dpkg.log")"
installed=0
[ -e "$data" ] && fail "purge left $data"
[ -e "$programs" ] && fail "purge left $programs: $(ls -A "$programs")"
getent passwd pontalis >/dev/null && fail "purge left the account"
getent group pontalis >/dev/null && fail "purge left the group"

if ((${#failures[@]})); then
  echo "--- dpkg" >&2; cat "$scratch/dpkg.log" >&2
fi
finish
