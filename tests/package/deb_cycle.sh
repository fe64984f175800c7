#!/usr/bin/env bash
# The Debian package as an operator gets it: unpacked into a scratch root
# with dpkg -x, its metadata, libraries, maintainer script and unit (with its
# systemd-analyze exposure score) checked,
# then one Pontalis --once from the unpacked folder against a SQLite database
# made from the packaged schema, with the packaged clock simulators, and the
# packaged C example built against the unpacked library.
#   deb_cycle.sh FILE.deb
#   deb_cycle.sh --build BUILD_DIR    makes the package there with cpack first
source "$(dirname "$0")/common.sh"

package_under_test "$@"
root="$scratch/root"
home="$root/opt/pontalis"
dpkg-deb -x "$deb" "$root"
mkdir -p "$scratch/control"
dpkg-deb -e "$deb" "$scratch/control"

# --- Metadata: the name, the runtime dependencies and the drivers.
field() { dpkg-deb -f "$deb" "$1"; }
expect_eq "package name" pontalis "$(field Package)"
expect_eq "file name" "pontalis_$(field Version)_$(field Architecture).deb" "$(basename "$deb")"
for dep in libcurl4 unixodbc libodbc2 libsqlite3-0 passwd; do
  grep -qE "(^|, )$dep( |,|$)" <<<"$(field Depends)" || fail "Depends lacks $dep: $(field Depends)"
done
expect_eq "Recommends" "odbc-postgresql, tdsodbc" "$(field Recommends)"

# --- Contents: the programs side by side at the top of /opt/pontalis, the
# service's command on the PATH.
for f in Pontalis libVexor7100.so Varzo_Con.so vx7100 vx7100-sim idclass-sim README.md LICENSE \
  include/Vexor7100.h sql/sqlite/schema.sql sql/postgresql/schema.sql sql/sqlserver/schema.sql; do
  [ -f "$home/$f" ] || fail "missing /opt/pontalis/$f"
done
for f in Pontalis vx7100 vx7100-sim idclass-sim; do
  [ -x "$home/$f" ] || fail "/opt/pontalis/$f is not executable"
done
# The programs find their libraries beside themselves, not in the build tree.
for f in Pontalis vx7100 libVexor7100.so Varzo_Con.so; do
  runpath=$(readelf -d "$home/$f" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
  expect_eq "RUNPATH of $f" '$ORIGIN' "$runpath"
done
resolved=$(ldd "$home/Pontalis" | sed -n 's/^\s*libVexor7100.so => \(\S*\).*/\1/p')
expect_eq "device library Pontalis loads" "$home/libVexor7100.so" "$resolved"
expect_eq "/usr/sbin/Pontalis" /opt/pontalis/Pontalis "$(readlink "$root/usr/sbin/Pontalis")"

# --- The unit: confined, clean for systemd-analyze, and rated "OK" (3.0 or
# less) by its exposure score.
unit="$root/lib/systemd/system/Pontalis.service"
if [ -f "$unit" ]; then
  for line in Type=notify ExecStart=\"/opt/pontalis/Pontalis\" WorkingDirectory=/var/lib/pontalis \
    User=pontalis Restart=on-failure RestartSec=10 After=network-online.target \
    Wants=network-online.target NoNewPrivileges=yes ProtectSystem=strict PrivateTmp=yes \
    ReadWritePaths=\"/var/lib/pontalis\" UMask=0027 CapabilityBoundingSet= \
    TimeoutStopSec=30min WantedBy=multi-user.target; do
    grep -qxF "$line" "$unit" || fail "unit lacks the line $line"
  done
  if command -v systemd-analyze >/dev/null; then
    # Verified with its paths pointing into the scratch root, where the
    # program exists; any warning counts as a failure.
    mkdir -p "$scratch/unit" "$root/var/lib/pontalis"
    sed "s|/opt/pontalis|$home|g; s|/var/lib/pontalis|$root/var/lib/pontalis|g" "$unit" \
      >"$scratch/unit/Pontalis.service"
    report=$(systemd-analyze verify "$scratch/unit/Pontalis.service" 2>&1) && status=0 || status=$?
    expect_eq "systemd-analyze verify status" 0 "$status"
    expect_eq "systemd-analyze verify report" "" "$report"
    score=$(unit_exposure "$unit")
    echo "systemd-analyze security --offline=true: exposure $score"
    expect_at_most "exposure score of the unit" 3.0 "$score"
  fi
else
  fail "missing /lib/systemd/system/Pontalis.service"
fi

# --- postinst, with the account and service commands replaced by recorders
# and its files under DPKG_ROOT (a scratch copy of the layout): a first
# install creates the account and the data folder, keeps the programs root's,
# makes the settings and the connection string readable by the service's
# group only, enables the unit and prints the next steps; an upgrade keeps
# the administrator's files and a disabled unit disabled; nothing is started.
stubs="$scratch/stubs"
target="$scratch/target"
mkdir -p "$stubs" "$target/opt/pontalis"
for cmd in getent useradd chown chmod systemctl deb-systemd-helper; do
  cat >"$stubs/$cmd" <<STUB
#!/bin/sh
echo "$cmd \$*" >>"$scratch/calls"
case "$cmd \$*" in
  "getent passwd pontalis") [ -n "\${ACCOUNT_EXISTS:-}" ] ;;
  "deb-systemd-helper --quiet was-enabled"*) [ -n "\${WAS_ENABLED:-}" ] ;;
esac
STUB
  chmod +x "$stubs/$cmd"
done
run_postinst() {
  rm -f "$scratch/calls"
  # Runs in a command substitution: a failure shows in the compared text.
  env PATH="$stubs:/usr/bin:/bin" DPKG_ROOT="$target" "$@" sh "$scratch/control/postinst" \
    configure ${POSTINST_OLD:-} >"$scratch/postinst.out" || echo "postinst exited with status $?"
  grep -v '^getent' "$scratch/calls" |
    grep -vE '^(systemctl (daemon-reload|try-restart)|deb-systemd-helper (unmask|--quiet))' |
    sed "s|$target||g" | paste -sd';'
}
files="chown root:root /opt/pontalis;chmod 0755 /opt/pontalis;chown pontalis:pontalis /var/lib/pontalis;chmod 0750 /var/lib/pontalis;chown root:pontalis /opt/pontalis/Varzo_Con.ini /opt/pontalis/Pontalis.ini;chmod 0640 /opt/pontalis/Varzo_Con.ini /opt/pontalis/Pontalis.ini"
first=$(run_postinst)
grep -qE '(^| )(start|restart|try-restart)( |$)' "$scratch/calls" && fail "a first install starts the service"
expect_eq "first install" \
  "useradd --system --user-group --home-dir /var/lib/pontalis --no-create-home --shell /usr/sbin/nologin --comment Pontalis service pontalis;$files;deb-systemd-helper enable Pontalis.service" \
  "$first"
[ -d "$target/var/lib/pontalis" ] || fail "postinst made no /var/lib/pontalis"
expect_eq "Varzo_Con.ini made empty" "" "$(cat "$target/opt/pontalis/Varzo_Con.ini" 2>&1)"
grep -q 'Próximos passos' "$scratch/postinst.out" || fail "a first install prints no next steps"
echo "Provider=MSDASQL;DSN=ponto" >"$target/opt/pontalis/Varzo_Con.ini"
expect_eq "upgrade, unit disabled by the administrator" \
  "$files;deb-systemd-helper update-state Pontalis.service" \
  "$(POSTINST_OLD=1.0.0 run_postinst ACCOUNT_EXISTS=1)"
expect_eq "upgrade, unit enabled" "$files;deb-systemd-helper enable Pontalis.service" \
  "$(POSTINST_OLD=1.0.0 run_postinst ACCOUNT_EXISTS=1 WAS_ENABLED=1)"
[ -s "$scratch/postinst.out" ] && fail "an upgrade prints the next steps again"
expect_eq "settings after two upgrades" "1" \
  "$(grep -c '^DATA_DIRECTORY=/var/lib/pontalis$' "$target/opt/pontalis/Pontalis.ini")"
expect_eq "connection string kept" "Provider=MSDASQL;DSN=ponto" \
  "$(cat "$target/opt/pontalis/Varzo_Con.ini")"

# --- One cycle from the unpacked folder, which without a Pontalis.ini is also
# the data folder: the connection library's default is the SQLite file
# Pontalis.db beside the program.
vx_serial=00071000000000001
id_serial=00014003750000001
start_with_port vx_port "$scratch/vx.out" 'serving on [0-9.]+:[0-9]+' \
  "$home/vx7100-sim" --port 0 --serial "$vx_serial" --punches 12 --no-console --quiet \
  --user "12034567899,ANA SOUZA"
today=$(date +%d%m%Y)
start_with_port id_port "$scratch/id.out" 'https://127.0.0.1:[0-9]+' \
  "$home/idclass-sim" --port 0 --punch "${today}0758:15067890120" --punch "${today}1200:15067890120"

db="$home/Pontalis.db"
sql() { sqlite3 -cmd ".timeout 5000" "$db" "$@"; }
{
  cat "$home/sql/sqlite/schema.sql"
  cat <<SQL
INSERT INTO REP_MODELO (ID_MODELO, DESCRICAO) VALUES (1, 'VX7100'), (3, 'IDCLASS');
INSERT INTO REP_EQUIPAMENTO (ID_MODELO, NUMERO_SERIE, CHK_EM_USO) VALUES
  (1, '$vx_serial', 'T'), (3, '$id_serial', 'T');
INSERT INTO REP_REDE (ENDERECO_IP, PORTA, ID_MODELO, NUMERO_SERIE) VALUES
  ('127.0.0.1', '$vx_port', 1, '$vx_serial'),
  ('127.0.0.1:$id_port', '443', 3, '$id_serial');
INSERT INTO FUNCIONARIO (COD_FUNC, NOME, PIS, CPF, CODIGO_BARRAS) VALUES
  (1, 'CARLA DIAS', '140.56789.01-7', '111.444.777-35', '00000003');
INSERT INTO REP_FUNCIONARIO (COD_FUNC, ENDERECO_IP, ACAO) VALUES (1, '127.0.0.1', 'I');
SQL
} | sql

cd "$scratch"
run_once() {
  env -u VARZO_CONEXAO PONTALIS_STATUS_ADDRESS=off "$home/Pontalis" --once >>"$scratch/once.out" 2>&1 &&
    echo 0 || echo $?
}
counts() {
  sql "SELECT NUMERO_SERIE, COUNT(*), COUNT(DISTINCT NSR) FROM REP_MOVIMENTACAO GROUP BY NUMERO_SERIE ORDER BY 1" |
    paste -sd' '
}
expect_eq "first --once exit status" 0 "$(run_once)"
expect_eq "punches after the first cycle" "$id_serial|2|2 $vx_serial|12|12" "$(counts)"
expect_eq "queue after the first cycle" 0 "$(sql 'SELECT COUNT(*) FROM REP_FUNCIONARIO')"
expect_eq "second --once exit status" 0 "$(run_once)"
expect_eq "punches after the second cycle" "$id_serial|2|2 $vx_serial|12|12" "$(counts)"
[ -f "$home/Pontalis.log" ] || fail "no Pontalis.log beside the program"
errors=$(grep -c '^[0-9:]\{8\}Erro' "$home/Pontalis.log" || true)
expect_eq "Erro lines in Pontalis.log" 0 "$errors"

# --- The C example as an integrator builds it: against the unpacked folder.
if cmake -S "$home/examples" -B "$scratch/example" >"$scratch/example.log" 2>&1 &&
  cmake --build "$scratch/example" >>"$scratch/example.log" 2>&1; then
  mkdir -p "$scratch/export"
  expect_eq "packaged example against the simulator" "serial number: $vx_serial" \
    "$("$scratch/example/read_clock" 127.0.0.1 "$vx_port" "$scratch/export" | head -n1)"
else
  fail "the packaged example does not build: $(tail -n 5 "$scratch/example.log")"
fi

if ((${#failures[@]})); then
  echo "--- Pontalis output" >&2; cat "$scratch/once.out" >&2
  echo "--- Pontalis.log" >&2; cat "$home/Pontalis.log" >&2 || true
fi
finish
