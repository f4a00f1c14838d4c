/*
 * Converts an agenda item to and from JSON. Only title is required; note, both flags and the key
 * phrases keep their defaults when missing.
 */
#include "model/PlannedTopic.h"

#include "model/JsonCodec.h"

PlannedTopic PlannedTopic::fromJson(const JsonObjectReader& r) {
    PlannedTopic t;
    t.id = r.idOrNew(u"id");
    t.title = r.required<QString>(u"title");
    r.update(u"note", t.note);
    r.update(u"isDone", t.isDone);
    r.update(u"isSuggested", t.isSuggested);
    r.update(u"keyPhrases", t.keyPhrases);
    return t;
}

void PlannedTopic::toJson(JsonObjectWriter& w) const {
    w.set(u"id", id);
    w.set(u"title", title);
    w.set(u"note", note);
    w.set(u"isDone", isDone);
    w.set(u"isSuggested", isSuggested);
    w.set(u"keyPhrases", keyPhrases);
}
