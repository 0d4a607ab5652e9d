# Sourced by the bench scripts. install_missing PACKAGE...: installs the Debian packages given (those found
# missing), saying so first. Only these scripts use them, so scripts/install-deps leaves them out.
install_missing() {
    (($#)) || return 0
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    echo "${0##*/}: installing $* from Debian (apt-get, ${sudo:-as root})" >&2
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq >&2
    $sudo apt-get install -y -qq --no-install-recommends "$@" >&2
}
