#!/usr/bin/env bash
# A private CUPS scheduler for the print tests, never the system's own.
#
#   scripts/print-scheduler.sh start DIR   starts cupsd on its own configuration in DIR, on a free
#                                          loopback port, and writes DIR/env (lines to source);
#                                          the scheduler's user (lp under root) must reach DIR
#   scripts/print-scheduler.sh stop DIR    stops it
#
# The scheduler has three queues on a back end of ours that keeps every job's document and
# options in DIR/out as job-ID.pdf and job-ID.options: "tarvex-test" (the default),
# "tarvex-second" and "tarvex-rejecting" (refuses jobs). Its documents pass the scheduler's own
# PDF filter, which lays them out on the job's paper, as a PDF printer would. The cups-pdf back
# end reads its configuration only from /etc/cups and writes into the job owner's home, so it
# cannot be pointed at a private folder; the back end here stands in for it.
#
# DIR/env sets CUPS_SERVER (the program talks to whichever scheduler that names), CUPS_SERVERROOT
# (the client's lpoptions of root go there, not into /etc/cups), TARVEX_TEST_PRINT_OUT and
# TARVEX_TEST_PRINT_HOME (a HOME for what saves a user's ~/.cups/lpoptions, so that no test
# writes the real one). Exits 2 when no cupsd is installed.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
action="${1:-}"
dir="${2:-}"
[ -n "$action" ] && [ -n "$dir" ] || { echo "usage: $0 start|stop DIR" >&2; exit 64; }

cupsd_bin="$(command -v cupsd || echo /usr/sbin/cupsd)"
lpadmin_bin="$(command -v lpadmin || echo /usr/sbin/lpadmin)"
system_bin=/usr/lib/cups

stop() {
  if [ -f "$dir/cupsd.pid" ]; then
    local pid
    pid="$(cat "$dir/cupsd.pid")"
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
    rm -f "$dir/cupsd.pid"
  fi
}

if [ "$action" = stop ]; then
  stop
  exit 0
fi
[ "$action" = start ] || { echo "usage: $0 start|stop DIR" >&2; exit 64; }
[ -x "$cupsd_bin" ] && [ -d "$system_bin/filter" ] || { echo "print-scheduler: no cupsd" >&2; exit 2; }

mkdir -p "$dir"
dir="$(cd "$dir" && pwd)"
# The scheduler's filters run as its own user, which must reach the spool folder.
chmod 0755 "$dir"
mkdir -p "$dir/etc/ppd" "$dir/state" "$dir/cache" "$dir/spool/tmp" "$dir/log" "$dir/out" \
  "$dir/bin/backend" "$dir/home"
for part in filter cgi-bin daemon driver monitor notifier; do
  [ -e "$system_bin/$part" ] && ln -sfn "$system_bin/$part" "$dir/bin/$part"
done
install -m 0700 "$root/testing/cups/tarvex-capture" "$dir/bin/backend/tarvex-capture"

if [ "$(id -u)" -eq 0 ]; then
  user=lp
  group=lp
  system_group=root
  # The back end runs as root (mode 0700); the filters as lp, which reads the spool.
  chmod 0777 "$dir/out"
else
  user="$(id -un)"
  group="$(id -gn)"
  # Only its name is needed: the policy lets every local request through.
  system_group="$(getent group lpadmin >/dev/null && echo lpadmin || echo "$group")"
fi

port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"

cat >"$dir/etc/cupsd.conf" <<EOF
Listen 127.0.0.1:$port
ServerName 127.0.0.1
LogLevel warn
MaxLogSize 0
Browsing Off
BrowseLocalProtocols none
DefaultShared No
WebInterface No
DefaultAuthType None
PreserveJobFiles No
PreserveJobHistory No
<Location />
  Order allow,deny
  Allow 127.0.0.1
</Location>
<Policy default>
  JobPrivateAccess all
  JobPrivateValues none
  SubscriptionPrivateAccess all
  SubscriptionPrivateValues none
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
EOF

cat >"$dir/etc/cups-files.conf" <<EOF
ServerRoot $dir/etc
StateDir $dir/state
CacheDir $dir/cache
RequestRoot $dir/spool
TempDir $dir/spool/tmp
ServerBin $dir/bin
DataDir /usr/share/cups
DocumentRoot /usr/share/cups/doc-root
AccessLog $dir/log/access_log
ErrorLog $dir/log/error_log
PageLog $dir/log/page_log
Printcap $dir/printcap
User $user
Group $group
SystemGroup $system_group
FileDevice No
EOF

"$cupsd_bin" -c "$dir/etc/cupsd.conf" -s "$dir/etc/cups-files.conf" -t >/dev/null
# In the foreground of a process of its own, so that its id is ours to stop.
setsid "$cupsd_bin" -f -c "$dir/etc/cupsd.conf" -s "$dir/etc/cups-files.conf" </dev/null \
  >>"$dir/log/cupsd.out" 2>&1 &
echo $! >"$dir/cupsd.pid"

server="127.0.0.1:$port"
for _ in $(seq 100); do
  CUPS_SERVER="$server" lpstat -r >/dev/null 2>&1 && break
  sleep 0.1
done
CUPS_SERVER="$server" lpstat -r >/dev/null 2>&1 || { echo "print-scheduler: cupsd did not start" >&2; cat "$dir/log/error_log" >&2 || true; stop; exit 1; }

ppd="$root/testing/cups/tarvex-test.ppd"
export CUPS_SERVER="$server" CUPS_SERVERROOT="$dir/etc"
for queue in tarvex-test tarvex-second tarvex-rejecting; do
  "$lpadmin_bin" -p "$queue" -E -v "tarvex-capture:$dir/out" -P "$ppd" 2>/dev/null
done
"$lpadmin_bin" -d tarvex-test
cupsreject tarvex-rejecting

cat >"$dir/env" <<EOF
CUPS_SERVER=$server
CUPS_SERVERROOT=$dir/etc
TARVEX_TEST_PRINT_HOME=$dir/home
TARVEX_TEST_PRINT_OUT=$dir/out
EOF
echo "print-scheduler: $server"
