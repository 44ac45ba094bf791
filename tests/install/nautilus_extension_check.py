"""Loads the installed Nautilus extension as nautilus-python does, against the real Nautilus 4.0
API, and checks its menu: one "Change extensions…" item for a selection of local files and
folders, none for a selection with anything else. Then activates the item as Nautilus does
when it is clicked, which starts the program on the selection.

Usage: /usr/bin/python3 nautilus_extension_check.py EXTENSION PATH...
"""
import importlib.util
import sys

import gi

gi.require_version("Nautilus", "4.0")
from gi.repository import Gio, Nautilus  # noqa: E402


class FileInfo:
    """What the extension may read of a Nautilus.FileInfo: its location."""

    def __init__(self, location):
        self._location = location

    def get_location(self):
        return self._location


def main():
    extension, paths = sys.argv[1], sys.argv[2:]
    # No compiled copy beside the extension: it would outlive the package that installed it.
    sys.dont_write_bytecode = True
    spec = importlib.util.spec_from_file_location("extchanger_extension", extension)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    providers = [
        value
        for value in vars(module).values()
        if isinstance(value, type) and issubclass(value, Nautilus.MenuProvider)
    ]
    if len(providers) != 1:
        sys.exit(f"expected one menu provider, found {providers}")
    provider = providers[0]()

    local = [FileInfo(Gio.File.new_for_path(path)) for path in paths]
    remote = FileInfo(Gio.File.new_for_uri("sftp://example.org/a.img"))
    if provider.get_file_items(local + [remote]):
        sys.exit("an item for a selection with a remote file")
    if provider.get_file_items([]):
        sys.exit("an item for an empty selection")
    items = provider.get_file_items(local)
    if len(items) != 1 or not isinstance(items[0], Nautilus.MenuItem):
        sys.exit(f"expected one menu item, got {items}")
    if items[0].props.label != "Change extensions…":
        sys.exit(f"the item reads {items[0].props.label!r}")
    items[0].activate()


main()
