"""Pieces of model text that the session generators share."""


def escape(text):
    """The text with the characters XML reserves written as entities."""
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def location(lid, name, invariant=""):
    label = '<label kind="invariant">%s</label>' % escape(invariant) if invariant else ""
    return '<location id="%s"><name>%s</name>%s</location>' % (lid, name, label)


def edge_labels(guard="", sync="", update=""):
    """The guard, synchronisation and assignment labels of an edge, the empty ones left out."""
    labels = ""
    if guard:
        labels += '<label kind="guard">%s</label>' % escape(guard)
    if sync:
        labels += '<label kind="synchronisation">%s</label>' % escape(sync)
    if update:
        labels += '<label kind="assignment">%s</label>' % escape(update)
    return labels
