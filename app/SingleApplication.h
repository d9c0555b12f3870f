#pragma once

#include <QApplication>

class QLocalServer;
class QLocalSocket;

// The application object, which also keeps one copy of the program per user: a second start
// finds the first listening on the channel, tells the user and ends with exit code 0.
class SingleApplication : public QApplication {
    Q_OBJECT

public:
    SingleApplication(int& argc, char** argv);
    ~SingleApplication() override;

    // The channel's name: organisation and application name without unsafe characters, scoped
    // to the user so that two users of one machine each run their own copy. Empty when the user
    // has no private place for it.
    static QString instance_key();

signals:
    void showUp();

private slots:
    void slotConnectionEstablished();

private:
    static QString plain_key();
    bool reaches_running_copy(const QString& key);
    static void tell_already_running();
    void open_channel(const QString& key, bool claimed);

    QLocalSocket* socket = nullptr;
    QLocalServer* server = nullptr;
};
