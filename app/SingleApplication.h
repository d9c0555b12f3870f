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
    // to the user so that two users of one machine each run their own copy.
    static QString instance_key();

signals:
    void showUp();

private slots:
    void slotConnectionEstablished();

private:
    QLocalSocket* socket = nullptr;
    QLocalServer* server = nullptr;
};
