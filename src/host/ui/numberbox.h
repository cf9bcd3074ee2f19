#pragma once

#include <QString>
#include <QValidator>

class QLineEdit;

namespace host {

// What a number box can store, and what it tells the clerk about a key it refuses.
struct NumberRules {
    QString name;           // the box as the clerk knows it ("Pcs", "CurrCost_L"): named in the messages
    bool decimals = false;  // a decimal point (or the locale's decimal comma) may be typed
    bool negative = false;  // a leading minus may be typed
    int maxDigits = 15;     // significant digits the box's value keeps exactly
};

// The check of a number box as it is typed or pasted. A key the box cannot store is refused and
// said why (refused()), never dropped in silence nor turned into another number: "1,5" is 1.5 where
// the locale writes a decimal comma and is refused with a word elsewhere, "12.5" in a box of whole
// pieces is refused rather than read as 125. Surrounding blanks and line ends are dropped, so a
// spreadsheet cell pastes as its number. A box may still hold an empty or unfinished number ("",
// "."), which its save refuses; an emptied box counts as edited.
class NumberValidator : public QValidator {
    Q_OBJECT
public:
    NumberValidator(const NumberRules& rules, QObject* parent);
    State validate(QString& input, int& pos) const override;
    const NumberRules& rules() const { return rules_; }

signals:
    void refused(const QString& why) const;

private:
    NumberRules rules_;
};

// Puts the check on `box`: what it refuses shows at once in a tip under the box and stays in the
// box's "refusal" property (empty once a key is taken again) for whoever asks.
NumberValidator* makeNumberBox(QLineEdit* box, const NumberRules& rules);
QString refusal(const QLineEdit* box);

}  // namespace host
