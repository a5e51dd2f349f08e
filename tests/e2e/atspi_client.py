"""The AT-SPI client the tests read the program with: the client library itself (libatspi, through
its GObject bindings), given the few object-style names the tests use.

The tests need nothing of GTK here: the usual Python wrapper of the library depends on GTK 2's
bridge module package, which releases without GTK 2 do not have, while the library's own bindings
(gir1.2-atspi-2.0 with python3-gi) exist everywhere. Importing this module connects to the
accessibility bus, so the buses must be up first (atspi.start_buses does both).
"""
import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

Atspi.init()
# The client gives up on a call after 0.8 s by default, which a program on a busy machine can miss; a
# call that timed out may still be carried out. The bound only guards against a hang.
Atspi.set_timeout(30000, -1)

DESKTOP_COORDS = Atspi.CoordType.SCREEN
WINDOW_COORDS = Atspi.CoordType.WINDOW

# ROLE_FRAME, ROLE_IMAGE, … and STATE_SHOWING, STATE_DEFUNCT, …: the library's own enumerations,
# looked up by their members' names when asked for (the bindings do not list every name).
_ENUMS = {"ROLE_": Atspi.Role, "STATE_": Atspi.StateType}


def __getattr__(name):
    for prefix, enum in _ENUMS.items():
        if name.startswith(prefix):
            try:
                return getattr(enum, name[len(prefix):])
            except AttributeError:
                break
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")


def _self(self):
    # Every accessible object of the library carries all the interfaces' methods itself.
    return self


def _children(self):
    for i in range(self.get_child_count()):
        yield self.get_child_at_index(i)


# What the tests call on an accessible object, read from the program each time (never the
# library's cached fields).
for _name, _value in {
        "name": property(lambda self: self.get_name()),
        "description": property(lambda self: self.get_description()),
        "childCount": property(lambda self: self.get_child_count()),
        "getRole": lambda self: self.get_role(),
        "getState": lambda self: self.get_state_set(),
        "getChildAtIndex": lambda self, i: self.get_child_at_index(i),
        "getIndexInParent": lambda self: self.get_index_in_parent(),
        "queryComponent": _self,
        "queryAction": _self,
        "queryText": _self,
        "queryImage": _self,
        "__iter__": _children,
}.items():
    setattr(Atspi.Accessible, _name, _value)

# The interfaces' methods are called through their interface: newer releases give the accessible
# object methods of the same names (get_text, get_image, …) that return the interface instead.
Atspi.Component.getExtents = lambda self, coords: Atspi.Component.get_extents(self, coords)
Atspi.Component.getAccessibleAtPoint = (
    lambda self, x, y, coords: Atspi.Component.get_accessible_at_point(self, x, y, coords))
Atspi.Image.getImageSize = lambda self: (lambda p: (p.x, p.y))(Atspi.Image.get_image_size(self))
Atspi.Action.nActions = property(lambda self: Atspi.Action.get_n_actions(self))
# An action's name: get_name since libatspi 2.52, get_action_name before (Debian 12).
_action_name = getattr(Atspi.Action, "get_name", None) or Atspi.Action.get_action_name
Atspi.Action.getName = lambda self, i: _action_name(self, i)
Atspi.Action.doAction = lambda self, i: Atspi.Action.do_action(self, i)
Atspi.Text.getText = lambda self, start, end: Atspi.Text.get_text(self, start, end)


class _Registry:
    """Event listeners by callback, and the desktop."""

    def __init__(self):
        self._listeners = {}

    def registerEventListener(self, callback, *types):
        listener = self._listeners.get(callback)
        if listener is None:
            listener = self._listeners[callback] = Atspi.EventListener.new(callback)
        for event_type in types:
            listener.register(event_type)

    def deregisterEventListener(self, callback, *types):
        listener = self._listeners.get(callback)
        if listener is None:
            return
        for event_type in types:
            listener.deregister(event_type)

    @staticmethod
    def getDesktop(index):
        return Atspi.get_desktop(index)


Registry = _Registry()
