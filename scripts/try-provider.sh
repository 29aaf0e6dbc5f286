#!/usr/bin/env bash
# Starts the local fixture provider (tools/fake_provider) so Lumivo can be tried from
# end to end without an IPTV subscription: it prints the server, user and password to
# type in "Mis listas" (Xtream Codes), and the path of an M3U list of its channels.
# Ctrl+C stops it. PORT=N picks the port (default: one the system chooses).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
build="$root/build/release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMIVO_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target fake_provider >/dev/null

user=demo
pass=demo-pass
media="$build/try-provider"
# Three minutes of test picture and tone: long enough for a movie to be resumed.
if [ ! -s "$media/sample.ts" ] || [ ! -s "$media/hls/index.m3u8" ]; then
  echo "Making the sample video (once)…"
  mkdir -p "$media/hls"
  ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=640x360:rate=25 \
    -f lavfi -i sine=frequency=440:sample_rate=48000 -t 180 -c:v libx264 -preset veryfast -crf 30 \
    -pix_fmt yuv420p -g 50 -c:a aac -b:a 64k -f mpegts "$media/sample.ts"
  ffmpeg -loglevel error -y -i "$media/sample.ts" -c copy -f hls -hls_time 4 \
    -hls_playlist_type vod -hls_segment_filename "$media/hls/seg%03d.ts" "$media/hls/index.m3u8"
fi

coproc provider {
  exec "$build/tools/fake_provider/fake_provider" --port "${PORT:-0}" --user "$user" \
    --pass "$pass" --live 60 --movies 120 --series 30 --media "$media"
}
trap 'kill "$provider_PID" 2>/dev/null || true' EXIT INT TERM
read -r port <&"${provider[0]}"
server="http://127.0.0.1:$port"

playlist="$media/lista.m3u"
{
  echo "#EXTM3U url-tvg=\"$server/xmltv.php?username=$user&password=$pass\""
  for id in 1 2 3 4 5 6 7 8; do
    echo "#EXTINF:-1 tvg-id=\"canal$id.es\" group-title=\"Prueba\",Canal de prueba $id"
    echo "$server/live/$user/$pass/$id.ts"
  done
} >"$playlist"

cat <<EOF

Proveedor de prueba en marcha. En Lumivo: Mis listas → Añadir lista.

  Xtream Codes
    Servidor:    $server
    Usuario:     $user
    Contraseña:  $pass

  Lista M3U (opcional)
    URL o archivo: $playlist

Ctrl+C lo detiene.
EOF
wait "$provider_PID"
