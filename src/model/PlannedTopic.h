#pragma once

// An item of the topic plan (agenda).

#include "model/JsonCodec.h"

#include <QString>
#include <QStringList>
#include <QUuid>

struct PlannedTopic {
    QUuid id = newRecordID();
    QString title;
    QString note;
    bool isDone = false;      // covered
    bool isSuggested = false; // proposed by the assistant rather than written by the user
    QStringList keyPhrases;   // phrases to work in

    static PlannedTopic fromJson(const JsonObjectReader& r) {
        PlannedTopic t;
        t.id = r.idOrNew(u"id");
        t.title = r.required<QString>(u"title");
        r.update(u"note", t.note);
        r.update(u"isDone", t.isDone);
        r.update(u"isSuggested", t.isSuggested);
        r.update(u"keyPhrases", t.keyPhrases);
        return t;
    }
    void toJson(JsonObjectWriter& w) const {
        w.set(u"id", id);
        w.set(u"title", title);
        w.set(u"note", note);
        w.set(u"isDone", isDone);
        w.set(u"isSuggested", isSuggested);
        w.set(u"keyPhrases", keyPhrases);
    }
    friend bool operator==(const PlannedTopic&, const PlannedTopic&) = default;
};
