// Answers modal dialogs that code under test opens with exec(): while the watcher lives,
// every modal dialog that appears is handed to Inspect and then, unless Inspect closed
// it, closed with the Accepted result.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <functional>
#include <vector>

namespace lw::test {

class TModalWatcher {
public:
    explicit TModalWatcher(std::function<void(QDialog*)> inspect = {}) : FInspect(std::move(inspect))
    {
        FTimer.setInterval(10);
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr || dialog->property("lwWatched").toBool()) return;
            dialog->setProperty("lwWatched", true);
            Titles.push_back(dialog->windowTitle());
            if (FInspect) FInspect(dialog);
            if (dialog->isVisible()) dialog->done(QDialog::Accepted);
        });
        FTimer.start();
    }
    ~TModalWatcher() { FTimer.stop(); }
    TModalWatcher(const TModalWatcher&) = delete;
    TModalWatcher& operator=(const TModalWatcher&) = delete;

    std::vector<QString> Titles;  // of every dialog seen, in order

private:
    std::function<void(QDialog*)> FInspect;
    QTimer FTimer;
};

}  // namespace lw::test
