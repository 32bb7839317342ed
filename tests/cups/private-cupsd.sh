#!/usr/bin/env bash
# Starts and stops a private CUPS scheduler for tests and demonstrations.
#
# Usage:
#   eval "$(tests/cups/private-cupsd.sh start DIR [--filter PATH]... [--backend PATH]...
#                  [--ppd-dir DIR] [--port N|auto] [--watch-pid PID])"
#   tests/cups/private-cupsd.sh stop DIR
#
# "start" builds a complete scheduler tree inside DIR (created if missing; it should be
# an empty temporary folder), starts `cupsd -f` on it in the background, waits until the
# scheduler answers `lpstat -r` and prints shell lines for eval:
#   export CUPS_SERVER='DIR/sock/cups.sock'       the scheduler's private Unix socket
#   export PRIVATE_CUPS_DIR='DIR'                 the tree itself
#   export PRIVATE_CUPS_DEVICE_DIR='DIR/devices'  a folder for file: device URIs
#   export PRIVATE_CUPS_ERROR_LOG='DIR/log/error_log'
#   export PRIVATE_CUPS_PORT=N                    only with --port
# Every CUPS client (lp, lpr, lpstat, lpadmin, lpinfo, lpoptions, libcups) run with that
# CUPS_SERVER talks to the private scheduler only.
#
# Options of "start":
#   --filter PATH   copy the program PATH into the scheduler's own filter folder (next to
#                   links to the system's filters), so descriptions can name it. Repeatable.
#   --backend PATH  copy the program PATH into the scheduler's own backend folder. Repeatable.
#   --ppd-dir DIR   copy DIR/*.ppd into the scheduler's model folder: `lpinfo -m` lists
#                   them as "private/NAME.ppd" and `lpadmin -m private/NAME.ppd` uses them.
#   --port N|auto   also listen on 127.0.0.1:N (auto: a free port).
#   --watch-pid PID stop the scheduler by itself once process PID has ended (for test
#                   programs, so that a crashed test leaves no scheduler behind).
#
# Queues that write each job to a file:
#   lpadmin -p NAME -v "file://$PRIVATE_CUPS_DEVICE_DIR/NAME.out" -P description.ppd -E
#   lpadmin -p NAME -v "capture:$PRIVATE_CUPS_DEVICE_DIR/NAME.out" [-P description.ppd] -E
# The scheduler itself writes to a file: device, but only the output of filters: a job
# that needs no filter (a raw job, `lpr -l` or `lp -o raw`) leaves a file: device empty.
# The "capture" backend that the tree carries writes every job, raw or filtered, to the
# file named after "capture:", replacing it (as a printer would receive it).
#
# "stop" ends the scheduler started on DIR (and its watcher), waiting at most 10 seconds
# before it kills it; DIR and its logs are left for the caller to inspect or remove.
#
# Tree in DIR: etc/ (ServerRoot: cupsd.conf, cups-files.conf, ppd/, ssl/), bin/ (ServerBin:
# filter/ and backend/ with links to the system's programs, the copied programs and the
# capture backend; links to the system's cgi-bin, daemon, driver, monitor and notifier
# folders), data/ (DataDir:
# links to the system's data, but a model/ folder of its own with only the descriptions
# of --ppd-dir), spool/, spool/tmp/, cache/,
# state/, log/, devices/, sock/ (mode 0700, so only the caller can reach the scheduler).
# The machine's own CUPS (/etc/cups, /var/spool/cups, /run/cups) is never touched.
#
# Run as root, the scheduler runs its filters as user and group "lp", so the tree is made
# readable for them and every folder above DIR must be searchable by others: a folder made
# by `mktemp -d` (mode 0700) can be DIR itself, not a folder above it. Run as another user,
# everything runs as that user. "start" fails (status 1, reason on standard error, nothing
# left running) when the scheduler does not answer within 90 seconds; in a script, test
# its status before eval: exports=$(... start DIR) || exit 1; eval "$exports"
set -euo pipefail

die() {
  echo "private-cupsd: $*" >&2
  exit 1
}

usage() {
  sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

abspath() {
  local d
  d=$(cd "$(dirname "$1")" && pwd) || return 1
  printf '%s/%s\n' "$d" "$(basename "$1")"
}

quote() { printf "'%s'" "${1//\'/\'\\\'\'}"; }

# True when PID is a live cupsd started on the tree DIR.
is_our_cupsd() {
  local pid=$1 dir=$2
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null || return 1
  tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -q -- "-c $dir/etc/cupsd.conf" || return 1
}

stop_tree() {
  local dir=$1 pid wpid i
  if [ -f "$dir/watcher.pid" ]; then
    wpid=$(cat "$dir/watcher.pid")
    # The watcher removes its pid file when it ends by itself.
    if [ -n "$wpid" ] && kill -0 "$wpid" 2>/dev/null; then
      kill "$wpid" 2>/dev/null || true
    fi
    rm -f "$dir/watcher.pid"
  fi
  [ -f "$dir/cupsd.pid" ] || return 0
  pid=$(cat "$dir/cupsd.pid")
  if is_our_cupsd "$pid" "$dir"; then
    kill -TERM "$pid" 2>/dev/null || true
    for ((i = 0; i < 100; i++)); do
      is_our_cupsd "$pid" "$dir" || break
      sleep 0.1
    done
    if is_our_cupsd "$pid" "$dir"; then
      echo "private-cupsd: scheduler $pid did not stop in 10 s, killing it" >&2
      kill -KILL "$pid" 2>/dev/null || true
      sleep 0.2
    fi
  fi
  rm -f "$dir/cupsd.pid"
}

free_port() {
  local port
  for port in $(shuf -i 20000-60000 -n 50 2>/dev/null || seq 39631 39680); do
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port"
      return 0
    fi
  done
  return 1
}

cmd_start() {
  [ $# -ge 1 ] || usage
  local dir=$1
  shift
  local filters=() backends=() ppd_dir="" port="" watch_pid=""
  while [ $# -gt 0 ]; do
    case $1 in
      --filter) [ $# -ge 2 ] || usage; filters+=("$2"); shift 2 ;;
      --backend) [ $# -ge 2 ] || usage; backends+=("$2"); shift 2 ;;
      --ppd-dir) [ $# -ge 2 ] || usage; ppd_dir=$2; shift 2 ;;
      --port) [ $# -ge 2 ] || usage; port=$2; shift 2 ;;
      --watch-pid) [ $# -ge 2 ] || usage; watch_pid=$2; shift 2 ;;
      *) usage ;;
    esac
  done

  command -v cupsd >/dev/null 2>&1 || PATH=$PATH:/usr/sbin:/sbin
  command -v cupsd >/dev/null 2>&1 || die "cupsd not found (install the package cups-daemon)"
  command -v lpstat >/dev/null 2>&1 || die "lpstat not found (install the package cups-client)"
  local sys_serverbin sys_datadir
  # The machine's CUPS folders; the script's own test points them at stand-ins.
  sys_serverbin=${PRIVATE_CUPSD_SYSTEM_SERVERBIN:-$(cups-config --serverbin 2>/dev/null || echo /usr/lib/cups)}
  sys_datadir=${PRIVATE_CUPSD_SYSTEM_DATADIR:-$(cups-config --datadir 2>/dev/null || echo /usr/share/cups)}

  dir=$(realpath -m -- "$dir")
  case $dir in
    /etc/cups* | /var/spool/cups* | /run/cups* | /var/run/cups* | /var/cache/cups* | \
      /var/log/cups* | /usr/lib/cups* | /usr/share/cups* | /)
      die "refusing to use $dir: it belongs to the machine's own CUPS" ;;
  esac
  mkdir -p "$dir"
  if [ -f "$dir/cupsd.pid" ] && is_our_cupsd "$(cat "$dir/cupsd.pid")" "$dir"; then
    die "a private scheduler is already running on $dir (stop it first)"
  fi
  local f
  for f in "${filters[@]}" "${backends[@]}"; do
    [ -f "$f" ] && [ -x "$f" ] || die "program not found or not executable: $f"
  done
  if [ -n "$ppd_dir" ]; then
    [ -d "$ppd_dir" ] || die "printer description folder not found: $ppd_dir"
  fi

  local user group
  if [ "$(id -u)" -eq 0 ]; then
    user=lp
    group=lp
    getent passwd "$user" >/dev/null || die "user $user does not exist"
    getent group "$group" >/dev/null || group=$(id -gn "$user")
  else
    user=$(id -un)
    group=$(id -gn)
  fi

  # The filter user must be able to reach the tree: every folder above it must be
  # searchable by others (a folder from `mktemp -d` can be DIR itself, not its parent).
  if [ "$user" != "$(id -un)" ]; then
    local up=$dir
    while up=$(dirname "$up") && [ "$up" != / ]; do
      [ "$(( 0$(stat -c %a "$up") & 1 ))" -ne 0 ] ||
        die "user $user cannot reach $dir: $up is not searchable by others (chmod o+x it, or use a folder elsewhere)"
    done
  fi

  # From here on, a failure stops what was started.
  trap 'stop_tree "$dir"' ERR

  umask 022
  rm -rf "$dir/etc" "$dir/bin" "$dir/data" "$dir/cache" "$dir/state" "$dir/spool" "$dir/sock"
  mkdir -p "$dir"/{etc/ppd,etc/ssl,bin/filter,bin/backend,data/model/private,cache,state,spool/tmp,log,devices,sock}
  chmod 0755 "$dir"
  chmod 0700 "$dir/sock"
  chmod 1777 "$dir/devices"

  # ServerBin: the system's folders as links; the filter and backend folders as folders of
  # links plus our own programs. Programs are copied so that the filter user can run them
  # whatever the permissions of the folder they were built in.
  local entry name
  for entry in "$sys_serverbin"/*; do
    name=$(basename "$entry")
    [ "$name" = filter ] || [ "$name" = backend ] && continue
    ln -s "$entry" "$dir/bin/$name"
  done
  # Our package's own programs, once installed into the machine's CUPS, are left out: the
  # scheduler runs only the ones the caller names with --filter and --backend.
  local ours=" labelfilter qusb qserial QuorvelleUSBSerial "
  for name in filter backend; do
    for entry in "$sys_serverbin/$name"/*; do
      [ -e "$entry" ] || continue
      case $ours in *" $(basename "$entry") "*) continue ;; esac
      ln -s "$entry" "$dir/bin/$name/$(basename "$entry")"
    done
  done
  for f in "${filters[@]}"; do
    rm -f "$dir/bin/filter/$(basename "$f")"
    cp "$f" "$dir/bin/filter/"
    chmod 0755 "$dir/bin/filter/$(basename "$f")"
  done
  for f in "${backends[@]}"; do
    rm -f "$dir/bin/backend/$(basename "$f")"
    cp "$f" "$dir/bin/backend/"
    chmod 0755 "$dir/bin/backend/$(basename "$f")"
  done
  # The capture backend: "capture:/path" writes the job to /path, replacing it.
  cat >"$dir/bin/backend/capture" <<'BACKEND'
#!/bin/sh
# capture backend of the private scheduler: writes the job to the file named by the device
# URI capture:/path (or capture:///path), replacing the file. Lists no devices.
[ $# -eq 0 ] && exit 0
if [ $# -lt 5 ] || [ $# -gt 6 ]; then
  echo "Usage: capture job-id user title copies options [file]" >&2
  exit 1
fi
path=${DEVICE_URI#capture:}
path=${path#//}
case $path in
  /*) ;;
  *) echo "ERROR: capture backend needs a device URI capture:/path, not \"$DEVICE_URI\"" >&2
     exit 1 ;;
esac
echo "INFO: Writing the job to $path" >&2
if [ $# -eq 6 ]; then
  cat -- "$6" >"$path" || exit 1
else
  cat >"$path" || exit 1
fi
exit 0
BACKEND
  chmod 0755 "$dir/bin/backend/capture"

  # DataDir: the system's data, with a model folder of our own that holds only the
  # descriptions given with --ppd-dir: descriptions installed on the machine (ours among
  # them, once the package is installed) are not listed twice.
  for entry in "$sys_datadir"/*; do
    name=$(basename "$entry")
    [ "$name" = model ] && continue
    ln -s "$entry" "$dir/data/$name"
  done
  if [ -n "$ppd_dir" ]; then
    for entry in "$ppd_dir"/*.ppd; do
      [ -f "$entry" ] && cp "$entry" "$dir/data/model/private/"
    done
  fi
  chmod -R a+rX "$dir/data/model"

  local listen_tcp=""
  if [ -n "$port" ]; then
    if [ "$port" = auto ]; then
      port=$(free_port) || die "no free loopback port found"
    fi
    listen_tcp="Listen 127.0.0.1:$port"
  fi

  cat >"$dir/etc/cups-files.conf" <<EOF
# Private scheduler tree made by private-cupsd.sh
ServerRoot $dir/etc
ServerBin $dir/bin
DataDir $dir/data
DocumentRoot $sys_datadir/../doc/cups
RequestRoot $dir/spool
TempDir $dir/spool/tmp
CacheDir $dir/cache
StateDir $dir/state
ServerKeychain $dir/etc/ssl
AccessLog $dir/log/access_log
ErrorLog $dir/log/error_log
PageLog $dir/log/page_log
Printcap $dir/etc/printcap
User $user
Group $group
SystemGroup root $(id -gn)
FileDevice Yes
FatalErrors config
ConfigFilePerm 0644
LogFilePerm 0644
CreateSelfSignedCerts no
Sandboxing Relaxed
PassEnv ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS
EOF

  cat >"$dir/etc/cupsd.conf" <<EOF
# Private scheduler made by private-cupsd.sh: a Unix socket in a folder that only the
# caller can reach, no sharing, no browsing, jobs that fail are aborted (not retried).
# No client may read or rewrite this file (cupsctl would write CUPS's default Listen
# lines back, and the scheduler would take over the machine's own socket).
LogLevel debug
MaxLogSize 0
Listen $dir/sock/cups.sock
$listen_tcp
Browsing No
BrowseLocalProtocols none
DefaultShared No
WebInterface No
ErrorPolicy abort-job
JobRetryLimit 0
PreserveJobHistory Yes
PreserveJobFiles No
Timeout 60
DefaultAuthType None
<Location />
  Order allow,deny
  Allow from localhost
  Allow from 127.0.0.1
</Location>
<Location /admin/conf>
  AuthType Basic
  Require user @private-cupsd-no-one
  Order allow,deny
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
EOF
  sed -i '/^$/d' "$dir/etc/cupsd.conf"

  if ! cupsd -t -c "$dir/etc/cupsd.conf" -s "$dir/etc/cups-files.conf" >"$dir/log/config-test" 2>&1; then
    cat "$dir/log/config-test" >&2
    die "the generated configuration was rejected (see above)"
  fi

  : >"$dir/log/error_log"
  # The scheduler's own output goes to a file, never to the caller's pipes, so that a
  # caller that reads this script's output sees its end.
  cupsd -f -c "$dir/etc/cupsd.conf" -s "$dir/etc/cups-files.conf" \
    </dev/null >"$dir/log/cupsd.out" 2>&1 &
  local pid=$!
  echo "$pid" >"$dir/cupsd.pid"

  # Counted in seconds rather than looks: on a busy machine each look takes a while of its own.
  local sock="$dir/sock/cups.sock" ready="" since=$SECONDS
  while ((SECONDS - since < 90)); do
    if ! kill -0 "$pid" 2>/dev/null; then
      break
    fi
    if [ -S "$sock" ] && CUPS_SERVER=$sock lpstat -r 2>/dev/null | grep -q "is running"; then
      ready=1
      break
    fi
    sleep 0.1
  done
  if [ -z "$ready" ]; then
    {
      if kill -0 "$pid" 2>/dev/null; then
        echo "private-cupsd: the scheduler did not answer within 90 s"
      else
        echo "private-cupsd: the scheduler exited during start-up"
      fi
      echo "--- $dir/log/cupsd.out"
      tail -n 40 "$dir/log/cupsd.out" 2>/dev/null
      echo "--- $dir/log/error_log"
      tail -n 60 "$dir/log/error_log" 2>/dev/null
    } >&2
    stop_tree "$dir"
    exit 1
  fi

  if [ -n "$watch_pid" ]; then
    (
      trap - ERR
      while kill -0 "$watch_pid" 2>/dev/null && is_our_cupsd "$pid" "$dir"; do
        sleep 1
      done
      if is_our_cupsd "$pid" "$dir"; then
        kill -TERM "$pid" 2>/dev/null || true
        sleep 5
        is_our_cupsd "$pid" "$dir" && kill -KILL "$pid" 2>/dev/null
      fi
      rm -f "$dir/watcher.pid"
    ) </dev/null >/dev/null 2>&1 &
    echo "$!" >"$dir/watcher.pid"
  fi
  trap - ERR

  echo "export CUPS_SERVER=$(quote "$sock")"
  echo "export PRIVATE_CUPS_DIR=$(quote "$dir")"
  echo "export PRIVATE_CUPS_DEVICE_DIR=$(quote "$dir/devices")"
  echo "export PRIVATE_CUPS_ERROR_LOG=$(quote "$dir/log/error_log")"
  if [ -n "$port" ]; then
    echo "export PRIVATE_CUPS_PORT=$port"
  fi
}

cmd_stop() {
  [ $# -eq 1 ] || usage
  local dir=$1
  [ -d "$dir" ] || die "no such folder: $dir"
  dir=$(cd "$dir" && pwd)
  stop_tree "$dir"
}

[ $# -ge 1 ] || usage
case $1 in
  start) shift; cmd_start "$@" ;;
  stop) shift; cmd_stop "$@" ;;
  *) usage ;;
esac
