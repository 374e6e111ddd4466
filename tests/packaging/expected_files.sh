#!/usr/bin/env bash
# The files that an installation holds, relative to its prefix, one a line, sorted: the install
# test and the package check compare against this one list.
#   expected_files.sh SOURCE_DIR
set -euo pipefail
source=$1
{
  printf '%s\n' bin/taksor bin/fiscal-printer-emulator \
    share/man/man1/taksor.1.gz share/man/man1/fiscal-printer-emulator.1.gz \
    share/bash-completion/completions/taksor \
    share/doc/taksor/README.md share/doc/taksor/copyright share/doc/taksor/changelog.gz
  cd "$source"
  find docs -type f -printf 'share/doc/taksor/%p\n'
  if [[ -d examples ]]; then
    find examples -name __pycache__ -prune -o -type f -printf 'share/doc/taksor/%p\n'
  fi
  # The collection, built and installed from its tarball when ansible-galaxy was there to build it.
  tree=examples/ansible/collections/ansible_collections/zefirkas/taksor
  if [[ -d $tree ]] && command -v ansible-galaxy >/dev/null; then
    installed=share/ansible/collections/ansible_collections/zefirkas/taksor
    printf "$installed/%s\n" MANIFEST.json FILES.json plugins/callback/taksor_report.py \
      playbooks/{program_rates.yml,read_rates.yml,collect_records.yml,fleet_report.py,fleet_report.html.j2,inventory.example.yml}
    (cd "$tree" && find . -name __pycache__ -prune -o -name galaxy.yml -prune -o -type f -printf "$installed/%P\n")
    echo share/lintian/overrides/taksor
    echo "share/doc/taksor/examples/ansible/zefirkas-taksor-$(sed -n 's/^version: //p' "$tree/galaxy.yml").tar.gz"
  fi
} | LC_ALL=C sort
