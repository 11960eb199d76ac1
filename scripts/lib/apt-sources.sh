# apt_uris: "URI SUITE" for each archive in this machine's apt sources, from
# one-line sources.list files and deb822 .sources files, in the order apt reads them.
apt_uris() {
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] && awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i !~ /^\[/ && $i !~ /=/) { print $i, $(i + 1); break } }' "$f"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && awk 'BEGIN { RS = ""; FS = "\n" } {
        u = ""; s = ""; enabled = 1
        for (i = 1; i <= NF; i++) {
          if ($i ~ /^URIs:/) { u = $i; sub(/^URIs:[ \t]*/, "", u); sub(/[ \t].*/, "", u) }
          if ($i ~ /^Suites:/) { s = $i; sub(/^Suites:[ \t]*/, "", s) }
          if ($i ~ /^Enabled:[ \t]*no/) enabled = 0
        }
        if (u != "" && enabled) { n = split(s, a, /[ \t]+/); for (j = 1; j <= n; j++) print u, a[j] }
      }' "$f"
  done
}
