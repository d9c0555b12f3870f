#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <QVector>

// Answers the modal windows a test cannot click: while alive it looks for the active modal widget
// every few milliseconds (also inside the nested event loop of a modal exec()), records its window
// title and, for a message box, its text, and closes it. A message box is accepted with its
// default or first accepting button; any other modal window is rejected. Records keep the order in
// which the windows appeared.
class ModalRecorder : public QObject {
    Q_OBJECT

public:
    struct Record {
        QString class_name;
        QString title;
        QString text;
        // How a message box shows its text; Qt::AutoText for other windows.
        Qt::TextFormat text_format = Qt::AutoText;
    };

    explicit ModalRecorder(int poll_interval_ms = 10);
    ~ModalRecorder() override;

    const QVector<Record>& records() const { return recorded; }
    QStringList titles() const;
    QStringList texts() const;
    int count() const { return recorded.size(); }
    void clear() { recorded.clear(); }

    // Processes events until `expected` windows have been recorded or `timeout_ms` passes.
    bool wait_for(int expected, int timeout_ms = 5000) const;

private:
    void answer_active_modal();

    QTimer poll_timer;
    QVector<Record> recorded;
};
