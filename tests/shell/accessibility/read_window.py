# Reads a program's windows through the accessibility bus as a screen reader does, and prints
# one line per object: depth, role, name, states, the names of its captions (labelled-by) and
# the notebook page it is on, separated by tabs. Argument: the program's process id.
import sys

import pyatspi

WANTED_STATES = (pyatspi.STATE_SELECTED, pyatspi.STATE_FOCUSABLE, pyatspi.STATE_FOCUSED, pyatspi.STATE_SHOWING)


def clean(text):
    return (text or "").replace("\t", " ").replace("\n", " ")


def captions(accessible):
    names = []
    for relation in accessible.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            names += [clean(relation.getTarget(i).name) for i in range(relation.getNTargets())]
    return " / ".join(names)


def walk(accessible, depth, page):
    role = accessible.getRoleName()
    if role == "page tab":
        page = clean(accessible.name)
    states = accessible.getState()
    state_names = ",".join(pyatspi.stateToString(s) for s in WANTED_STATES if states.contains(s))
    print("\t".join([str(depth), role, clean(accessible.name), state_names, captions(accessible), page]))
    # A choice's drop-down menu lists every voice; its entries are not controls of their own.
    if role == "menu":
        return
    for i in range(accessible.childCount):
        child = accessible.getChildAtIndex(i)
        if child is not None:
            walk(child, depth + 1, page)


def main():
    pid = int(sys.argv[1])
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.get_process_id() == pid:
            walk(app, 0, "")
            return 0
    apps = ["%s (%d)" % (app.name, app.get_process_id()) for app in pyatspi.Registry.getDesktop(0) if app]
    print("no application with process id %d on the accessibility bus, only: %s" % (pid, ", ".join(apps)),
          file=sys.stderr)
    return 1


sys.exit(main())
