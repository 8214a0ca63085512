#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QFrame;

namespace scrivio
{

// The go-to-page dialog: the user types the number of the page to jump to. The caller fills in
// the current page, runs the dialog (through its DialogRunner) and then reads PageNumber; 0 means
// nothing is to be loaded. The number lives only in the text of txtPageNumber.
class dlgGotoPage : public QDialog
{
    Q_OBJECT
public:
    explicit dlgGotoPage(QWidget *parent = nullptr);

    // The text becomes the number written in decimal.
    void setPageNumber(qint16 page);
    // The leading number of the text, at most 32000; the text is rewritten to match. Empty or
    // non-numeric text gives 0.
    qint16 PageNumber();

    // Cancel and Esc both land here: the text becomes "0" before the dialog closes.
    void reject() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLabel *Label1;
    QLineEdit *txtPageNumber;
    QPushButton *cmdOK;
    QPushButton *cmdCancel;
    QFrame *Shape1;
    QLabel *Image1;
};

} // namespace scrivio
