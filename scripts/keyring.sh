# Sourced inside a private D-Bus session: starts a real Secret Service, unlocked with a
# test password, its entries in the in-memory collection, as a desktop's unlocked login
# keyring answers. Sets `keyring` to the daemon it started (empty when one was running).
# The keyring's files go to LUMIVO_KEYRING_DATA when it is set (the data folder else).
before=$(pgrep -x gnome-keyring-d || true)
keyring_data=${LUMIVO_KEYRING_DATA:-${XDG_DATA_HOME:-$HOME/.local/share}}
eval "$(echo lumivo-test | XDG_DATA_HOME="$keyring_data" gnome-keyring-daemon --unlock --components=secrets)"
export GNOME_KEYRING_CONTROL
# Entries go to the keyring's in-memory collection: the on-disk one re-encrypts and
# rewrites its whole file on every write, which makes keychain work crawl.
dbus-send --session --print-reply=literal --dest=org.freedesktop.secrets /org/freedesktop/secrets \
  org.freedesktop.Secret.Service.SetAlias string:default \
  objpath:/org/freedesktop/secrets/collection/session >/dev/null ||
  echo "warning: the keyring's entries go to its on-disk collection" >&2
keyring=$(comm -13 <(echo "$before" | sort) <(pgrep -x gnome-keyring-d | sort) || true)
