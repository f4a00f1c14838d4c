#pragma once

// An item of the topic plan (agenda).

#include "model/JsonRecord.h"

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

    static PlannedTopic fromJson(const JsonObjectReader& r);
    void toJson(JsonObjectWriter& w) const;
    friend bool operator==(const PlannedTopic&, const PlannedTopic&) = default;
};
