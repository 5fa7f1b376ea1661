#!/usr/bin/env bash
# The fleet playbook run by Ansible against this machine (local connection):
# a station with two simulated loggers is updated and its table says so; then
# a run where every station fails in its own way still lists every logger and
# ends ansible-playbook non-zero. Ansible writes nothing outside a temporary
# folder. Exit 77 (skipped) without ansible-playbook.
#   run_fleet_playbook.sh SKYLIFT SKYLIFT_SIM PLAYBOOK
set -euo pipefail

skylift=$1
sim=$2
playbook=$3

if ! command -v ansible-playbook >/dev/null; then
    echo "fleet playbook: skipped, ansible-playbook is not installed (scripts/setup --test installs ansible-core)"
    exit 77
fi

work=$(mktemp -d)
sim_pids=()
cleanup() {
    for pid in "${sim_pids[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
    echo "fleet playbook: $*" >&2
    failures=$((failures + 1))
}

# Ansible's own files, settings and temporary files, all in the work folder;
# no host keys asked about, no retry files.
mkdir -p "$work/home" "$work/ansible/tmp"
printf '[defaults]\nhost_key_checking = False\nretry_files_enabled = False\n' >"$work/ansible.cfg"
export HOME=$work/home ANSIBLE_CONFIG=$work/ansible.cfg ANSIBLE_HOME=$work/ansible
export ANSIBLE_LOCAL_TEMP=$work/ansible/tmp ANSIBLE_REMOTE_TEMP=$work/ansible/remote-tmp
export ANSIBLE_SSH_CONTROL_PATH_DIR=$work/ansible/cp
export ANSIBLE_HOST_KEY_CHECKING=False ANSIBLE_RETRY_FILES_ENABLED=False ANSIBLE_NOCOLOR=1
cd "$work"

# The simulator's agent and scatter file where skylift looks for them on a
# station, a good image and one whose CRC-32 trailer does not match.
"$sim" --write-test-files "$work/files" --image-size 5000 >/dev/null
mkdir -p "$work/station/data/skylift"
cp "$work/files/DA_MT3329_SIM.bin" "$work/files/scat.txt" "$work/station/data/skylift/"
cp "$work/files/test-image.bin" "$work/files/refused.bin"
printf '\377' | dd of="$work/files/refused.bin" bs=1 seek=100 conv=notrunc status=none

for number in 1 2; do
    "$sim" --quiet --link "$work/logger$number" --flash-file "$work/flash$number.bin" \
        --address "0A1B2C3D4E5$number" --usb-serial "SN$number" >"$work/sim$number.out" 2>&1 &
    sim_pids+=($!)
done
for number in 1 2; do
    for _ in $(seq 50); do [ -e "$work/logger$number" ] && break; sleep 0.1; done
    [ -e "$work/logger$number" ] || { cat "$work/sim$number.out" >&2; echo "fleet playbook: simulated logger $number did not start" >&2; exit 1; }
done

# A station on this machine: IMAGE is the image copied to it, PORTS its port table.
station() {
    local name=$1 image=$2 ports=$3
    mkdir -p "$work/$name/tmp"
    cat <<STATION
    $name:
      ansible_connection: local
      ansible_python_interpreter: "{{ ansible_playbook_python }}"
      skylift_program: "$skylift"
      skylift_image_from: "$image"
      skylift_image: "$work/$name/firmware.bin"
      skylift_environment:
        SKYLIFT_PORTS: "$ports"
        XDG_DATA_HOME: "$work/station/data"
        XDG_CONFIG_HOME: "$work/$name/config"
        XDG_STATE_HOME: "$work/$name/state"
        TMPDIR: "$work/$name/tmp"
STATION
}
loggers="COM20=$work/logger1;COM21=$work/logger2"

# run NAME: runs the playbook on inventory NAME.yml, the table in NAME.txt;
# sets code to ansible-playbook's exit code.
run() {
    code=0
    ansible-playbook -i "$work/$1.yml" "$playbook" -e "skylift_report=$work/$1.txt" \
        >"$work/$1.log" 2>&1 || code=$?
    if [ ! -f "$work/$1.txt" ]; then
        cat "$work/$1.log" >&2
        fail "$1: no table was written"
        return 1
    fi
    echo "== $1 (ansible-playbook exit code $code)"
    cat "$work/$1.txt"
}

# row TABLE STATION PORT: the table's row of that logger, fields split.
row() {
    awk -v station="$2" -v port="$3" 'NR > 1 && $1 == station && $2 == port' "$1"
}
# rows TABLE: how many rows the table has, header and notes left out.
rows() {
    awk 'NR > 1 && !NF { exit } NR > 1' "$work/$1" | wc -l
}
expect_row() {
    local table=$1 station=$2 port=$3 expected=$4 found
    found=$(row "$table" "$station" "$port" | awk '{ $1 = $2 = ""; sub(/^ +/, ""); print }')
    [ "$found" = "$expected" ] || fail "$table: $station $port is \"$found\", not \"$expected\""
}

# Every station fails: its image refused (the loggers untouched, no waits), no
# logger found, no image to copy, not reached (nothing listens on port 9).
# Every logger and station still has a row.
{
    echo "skylift_stations:"
    echo "  hosts:"
    station desk-1 "$work/files/refused.bin" "$loggers"
    station desk-2 "$work/files/test-image.bin" "COM22=$work/no-logger-here"
    station desk-3 "$work/files/missing.bin" "$loggers"
    printf '    desk-4:\n      ansible_connection: ssh\n      ansible_host: 127.0.0.1\n'
    printf '      ansible_port: 9\n      skylift_image: /nowhere.bin\n'
} >"$work/failing.yml"
start=$SECONDS
if run failing; then
    [ "$code" -ne 0 ] || fail "failing: ansible-playbook exited 0 though no logger was updated"
    [ "$(rows failing.txt)" -eq 5 ] ||
        fail "failing: not five rows (two loggers, three stations without a report)"
    expect_row failing.txt desk-1 "$work/logger1" "- - - image-refused 65"
    expect_row failing.txt desk-1 "$work/logger2" "- - - image-refused 65"
    expect_row failing.txt desk-2 - "- - - no-report 69"
    expect_row failing.txt desk-3 - "- - - no-report -"
    expect_row failing.txt desk-4 - "- - - no-report -"
    grep -q '^desk-2: .*plug the logger in' "$work/failing.txt" || fail "failing: desk-2's reason is missing"
    grep -q '^desk-3: .*missing.bin' "$work/failing.txt" || fail "failing: desk-3's reason is missing"
    grep -q 'not every logger was updated' "$work/failing.log" || fail "failing: the play did not say it failed"
fi
echo "(${SECONDS}s from start)"

# Both loggers of one station updated: their addresses kept, exit code 0.
{
    echo "skylift_stations:"
    echo "  hosts:"
    station desk-1 "$work/files/test-image.bin" "$loggers"
} >"$work/good.yml"
if run good; then
    [ "$code" -eq 0 ] || { cat "$work/good.log" >&2; fail "good: ansible-playbook exited $code"; }
    [ "$(rows good.txt)" -eq 2 ] || fail "good: not two rows"
    for number in 1 2; do
        address=0A:1B:2C:3D:4E:5$number
        expect_row good.txt desk-1 "$work/logger$number" "SN$number $address $address succeeded 0"
    done
fi
echo "(${SECONDS}s from start)"

# The flash of each simulated logger holds the image body.
for pid in "${sim_pids[@]}"; do kill "$pid" && wait "$pid" 2>/dev/null || true; done
sim_pids=()
body=$(($(stat -c %s "$work/files/test-image.bin") - 4))
for number in 1 2; do
    cmp -s -n "$body" "$work/files/test-image.bin" "$work/flash$number.bin" ||
        fail "logger $number's flash does not hold the image"
done

# Ansible kept to the work folder: nothing in its home but what it was given.
[ -z "$(ls -A "$work/home")" ] || fail "something was written into the home folder: $(ls -A "$work/home")"

if [ "$failures" -ne 0 ]; then
    for log in failing good; do [ -f "$work/$log.log" ] && { echo "== $log.log"; cat "$work/$log.log"; }; done
    exit 1
fi
echo "fleet playbook: ok"
