#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class TEsTime;
}

namespace ui {

// The notice that the time is up: borderless, above all other windows, until it is closed.
class TEsTime : public QDialog {
    Q_OBJECT

public:
    explicit TEsTime(QWidget* parent = nullptr);
    ~TEsTime() override;

    // Shows the notice and returns once it is closed; the clock and the tray go on meanwhile.
    // `blocked`, when given, is the program's window that was visible as the time ran out: it
    // takes no input while the notice is up. A notice already up stays up, and the call
    // returns at once.
    void showNotice(QWidget* blocked);

public slots:
    void SpeedButton1Click();
    void reject() override;

signals:
    void hidden();

protected:
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    std::unique_ptr<Ui::TEsTime> ui;
    bool placed = false; // centred the first time; the same place afterwards
};

} // namespace ui
