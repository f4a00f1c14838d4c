#pragma once

// The small form that asks the hosting service's sound generation for one layer: the kind of sound (music or
// an effect), a prompt and a length. "生成" closes the sheet at once; the studio model runs the request and
// reports on the studio screen.
//
// The length follows the kind: 1 to 60 seconds for music, 1 to 22 for an effect; choosing the effect cuts a
// longer length down to 22, choosing music again keeps it. "生成" is offered only for a prompt that is not
// blank, and sends it trimmed.
//
// Threads: main thread only.

#include "stickers/StickerLayer.h"

#include <QDialog>
#include <QPointer>
#include <QString>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class StickerStudioModel;

class StickerGenerateSheet : public QDialog {
    Q_OBJECT

public:
    StickerGenerateSheet(StickerStudioModel* model, StickerLayerKind kind, QWidget* parent = nullptr);

    static int maximumSeconds(const QString& provider);

    StickerLayerKind kind() const { return m_kind; }
    // "bgm" or "se".
    const QString& provider() const { return m_provider; }
    void setProvider(const QString& provider);
    double durationSec() const { return m_durationSec; }
    void setDurationSec(double seconds);
    QString prompt() const;
    void setPrompt(const QString& prompt);
    bool canGenerate() const;
    QString title() const;
    QString footer() const;
    // The length as shown: whole seconds and "秒".
    QString durationText() const;

    // "生成": closes the sheet and asks the model; nothing for a blank prompt.
    void generate();

    QPushButton* generateButton() const { return m_generateButton; }

private:
    void refresh();

    QPointer<StickerStudioModel> m_model;
    StickerLayerKind m_kind;
    QString m_provider = QStringLiteral("bgm");
    double m_durationSec = 8.0;

    QPushButton* m_bgmButton = nullptr;
    QPushButton* m_seButton = nullptr;
    QPlainTextEdit* m_promptEdit = nullptr;
    QLabel* m_footer = nullptr;
    QSlider* m_slider = nullptr;
    QLabel* m_durationLabel = nullptr;
    QPushButton* m_generateButton = nullptr;
};
