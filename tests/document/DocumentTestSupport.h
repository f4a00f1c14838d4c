#pragma once

// A library folder for document tests, packages written by hand, and the audio services of the engine
// installed for a test.

#include "document/CorvaleDocument.h"
#include "document/DocumentServices.h"
#include "platform/AppPaths.h"
#include "platform/DomainError.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <memory>

namespace DocumentTestSupport {

inline void writeFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) {
        f.write(data);
    }
}

inline QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A new document saved as `folder`/`name`.corvale and opened again, autosaving at once after a change.
inline std::unique_ptr<CorvaleDocument> savedDocument(const QString& folder, const QString& name) {
    CorvaleDocument fresh;
    fresh.saveAs(folder + "/" + name + ".corvale");
    auto document = CorvaleDocument::open(folder + "/" + name + ".corvale");
    document->setAutosaveDelay(0);
    return document;
}

// A package folder holding `projectJson` as "project.json" (nothing when empty) and the given files.
inline QString makePackage(const QString& folder, const QByteArray& projectJson,
                           const QStringList& files = {}) {
    QDir().mkpath(folder);
    if (!projectJson.isEmpty()) {
        writeFile(folder + "/project.json", projectJson);
    }
    for (const QString& f : files) {
        writeFile(folder + "/" + f, "data");
    }
    return folder;
}

// The DomainError that `f` throws; a test failure when it throws none.
template <typename F> DomainError errorOf(F&& f) {
    try {
        f();
    } catch (const DomainError& e) {
        return e;
    }
    ADD_FAILURE() << "no error";
    return DomainError({}, 0, {});
}

// Puts back the services that were installed before.
class ScopedServices {
public:
    explicit ScopedServices(DocumentServices::Audio audio) : m_previous(DocumentServices::audio()) {
        DocumentServices::install(std::move(audio));
    }
    ~ScopedServices() { DocumentServices::install(m_previous); }

private:
    DocumentServices::Audio m_previous;
};

} // namespace DocumentTestSupport
