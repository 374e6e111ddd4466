#!/bin/sh
# Builds the zefirkas.taksor collection's tarball from examples/ansible: the collection's own tree
# (collections/ansible_collections/zefirkas/taksor), with the report callback, the playbooks and
# the fleet report put in the places a collection has for them. Offline; prints the tarball's path.
#
#   scripts/build-collection.sh OUT_DIR
#   ansible-galaxy collection install --offline -p DIR OUT_DIR/zefirkas-taksor-*.tar.gz
set -eu
out=${1:?usage: build-collection.sh OUT_DIR}
examples=$(cd "$(dirname "$0")/../examples/ansible" && pwd)
tree=$out/ansible_collections/zefirkas/taksor
rm -rf "$tree"
mkdir -p "$tree"
cp -R "$examples/collections/ansible_collections/zefirkas/taksor/." "$tree/"
mkdir -p "$tree/plugins/callback" "$tree/playbooks"
cp "$examples/callback_plugins/taksor_report.py" "$tree/plugins/callback/"
cp "$examples/program_rates.yml" "$examples/read_rates.yml" "$examples/collect_records.yml" \
  "$examples/fleet_report.py" "$examples/fleet_report.html.j2" "$examples/inventory.example.yml" "$tree/playbooks/"
find "$tree" -name __pycache__ -prune -exec rm -rf {} +
ANSIBLE_NOCOLOR=1 ansible-galaxy collection build "$tree" --output-path "$out" --force >&2
tarball=$(ls "$out"/zefirkas-taksor-*.tar.gz)
# Compressed again without the build's time in the gzip header: one source, one tarball.
gzip -d -c "$tarball" | gzip -9 -n >"$tarball.new"
mv "$tarball.new" "$tarball"
echo "$tarball"
