#pragma once

#include <QApplication>

class QLocalServer;
class QLocalSocket;
class QTimer;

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
    // The name under which the user's one running copy is claimed, before any scoping.
    static QString plain_key();

    // What another process may ask of the running copy: one line per connection.
    enum class Request { show, quit };
    enum class Answer {
        done,        // asked (for quit: and the running copy has ended)
        not_running, // no copy listens on the channel
        no_answer,   // a copy was reached but did not end in time
        unreachable, // a copy runs, but its channel cannot be reached
    };
    // Asks the running copy; needs an application object, not a display.
    static Answer ask_running_copy(Request request);

    // What a second start tells the user. Without a notification area there is no icon to point
    // at; the running copy shows its window instead, when it answered.
    static QString already_running_text(bool tray_present, bool running_copy_answered);

signals:
    // Another start, or --show, wants the running copy's window.
    void showUp();
    // --quit wants the running copy to end as its Exit entry ends it.
    void quit_requested();

private slots:
    void slotConnectionEstablished();

private:
    void read_request(QLocalSocket* connection);
    bool reaches_running_copy(const QString& key);
    static void tell_already_running(bool running_copy_answered);
    void open_channel(const QString& key, bool claimed);
    void listen_again();
    void watch_listening_socket();
    void channel_closed();
    static Answer wait_for_end(QLocalSocket& channel);

    QLocalSocket* socket = nullptr;
    QLocalServer* server = nullptr;
    QString channel_key;
    QTimer* listen_retry = nullptr;
    bool listening_again = false;
    int open_connections = 0;
};
