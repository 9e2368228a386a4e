#pragma once

#include <QColor>
#include <QCursor>
#include <QFont>
#include <QLabel>
#include <QString>
#include <QTimer>

#include <optional>

namespace snipwell {

// A static text that looks and acts like a web link: link colours (normal, visited, hover),
// underlined while the pointer is over it, a hand cursor, a tooltip with the address, and a
// click opens the address in the desktop's associated application.
//
// A dialog's label becomes a link with PreSubclassWindow, after which SetTarget may give it
// an address other than its text.
class CHyperLink : public QLabel {
    Q_OBJECT
public:
    explicit CHyperLink(QWidget* parent = nullptr);

    // Result codes of an open: above 32 is success; the others are those ShowOpenError names.
    static constexpr int kOpenOk = 33;
    static constexpr int kFileNotFound = 2;
    static constexpr int kNoAssociation = 31;

    // Makes this label a link: takes its text as the address when none is set (and shows the
    // address when it has no text), prepares the normal and underlined fonts, fits the size
    // to the text, takes the hand cursor and sets up the tooltip.
    void PreSubclassWindow();

    void SetTarget(const QString& address);
    const QString& Target() const { return m_strURL; }

    // Sizes the control to its text, keeping the edge (or the centre) its alignment names.
    void FitToText();
    void SetAutoSize(bool fit) { m_bAdjustToFit = fit; }

    // The pointer over the link; nothing keeps the pointer's present shape.
    void SetLinkCursor(std::optional<QCursor> cursor);
    const std::optional<QCursor>& LinkCursor() const { return m_hLinkCursor; }

    void SetColours(const QColor& link, const QColor& visited, const QColor& hover);
    QColor LinkColour() const { return m_crLinkColour; }
    QColor VisitedColour() const { return m_crVisitedColour; }
    QColor HoverColour() const { return m_crHoverColour; }
    // The colour the text is drawn in now.
    QColor CurrentColour() const;

    bool IsHovered() const { return m_bOverControl; }
    bool IsVisited() const { return m_bVisited; }
    void SetVisited(bool visited);

    // Opens address; returns kOpenOk, or the code of the failure.
    static int OpenTarget(const QString& address);
    // "Unable to open hyperlink:" and the text for the code, in a warning box.
    void ShowOpenError(int code);

    // The hover check's period in milliseconds.
    static constexpr int kHoverPeriodMs = 100;

signals:
    void clicked();

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void OnClicked();
    void OnHoverTimer();
    void LoadHandCursor();
    void ApplyColour();

    QColor m_crLinkColour{0, 0, 238};
    QColor m_crVisitedColour{85, 26, 139};
    QColor m_crHoverColour{255, 0, 0};
    bool m_bOverControl = false;
    bool m_bVisited = false;
    bool m_bAdjustToFit = true;
    bool m_bAttached = false;
    bool m_bPressed = false;
    QString m_strURL;
    QFont m_fntNormal;
    QFont m_fntUnderline;
    std::optional<QCursor> m_hLinkCursor;
    QTimer m_hoverTimer;
};

}  // namespace snipwell
