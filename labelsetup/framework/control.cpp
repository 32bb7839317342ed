/*
 * Wraps Qt widgets as the framework's controls. Each subclass creates its widget, Control parents
 * it to the window's content, and the typed accessors cast it back, so a control's widget must
 * stay of the type its constructor made. Qt signals end in fire, which runs the handler attached
 * for that event. Changes of visibility, container or page are recorded here and passed on through
 * Window::updateShown. Sizes and text sizes go through placed(), where StaticText fits its text
 * again.
 */
#include "control.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <algorithm>
#include <limits>

#include "window.h"

namespace fw {

namespace {

// Line ends as the framework's texts carry them (CR, LF or CR LF) shown as lines.
QString displayLines(const QString& text) {
  QString shown = text;
  // The pair goes first: replacing single CRs before it would turn "a\r\nb" into "a\n\nb", with an
  // empty line between.
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return shown;
}

// Passes the keys typed into a field to its KeyDown handler first.
class KeyFilter : public QObject {
 public:
  // Holds the control by reference, so the control must live as long as keys can reach its widget.
  // As a child of the widget, the filter is deleted with it.
  KeyFilter(Control& control, QObject* parent) : QObject(parent), control_(control) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      auto* key = static_cast<QKeyEvent*>(event);
      // True ends the event here, and the field never sees the key. The text is empty for keys
      // that type nothing, such as Shift, and the handler is still called.
      if (control_.fireKeyDown(key->text())) return true;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  Control& control_;
};

}  // namespace

// ---------------------------------------------------------------- Control

Control::Control(Window& window, const QString& name, QWidget* widget)
    : window_(window), name_(name), widget_(widget) {
  if (widget_) {
    // The widget becomes a child of the window's content, so Qt deletes it with that parent. A
    // control without a widget keeps its settings only.
    widget_->setObjectName(name);
    widget_->setParent(window.content());
  }
}

Control::~Control() = default;

void Control::setBounds(int left, int top, int width, int height) {
  bounds_ = QRect(left, top, width, height);
  if (widget_) widget_->setGeometry(bounds_);
  placed();
}

void Control::setContainer(Control& panel, int page) {
  container_ = Container{&panel, page};
  window_.updateShown();
}

void Control::setVisible(bool visible) {
  visible_ = visible;
  window_.updateShown();
}

// Asks Qt, not visible_: the result is also false while a parent, such as the window itself, is
// hidden.
bool Control::shown() const {
  return widget_ && widget_->isVisible();
}

bool Control::enabled() const {
  return !widget_ || widget_->isEnabled();
}

void Control::setEnabled(bool enabled) {
  if (widget_) widget_->setEnabled(enabled);
}

void Control::setTextSize(int size) {
  textSize_ = size;
  if (!widget_) return;
  // Starts from the application's font each time, so a size of 0 or less brings back the default
  // size instead of keeping the last one.
  QFont font = QApplication::font(widget_);
  if (size > 0) font.setPixelSize(size);
  widget_->setFont(font);
  placed();
}

void Control::setFocus() {
  // The window is told first and in every case, even if there is no widget or Qt does not grant
  // the focus.
  window_.noteFocus(*this);
  if (widget_) widget_->setFocus(Qt::OtherFocusReason);
}

void Control::attach(Event event, const QString& handler, Handler fn) {
  // The list grows with each call, while the handler itself is replaced: attaching Change twice
  // records two names but runs only the second function.
  attached_.push_back({event, handler});
  switch (event) {
    case Event::Open:
      open_ = std::move(fn);
      break;
    case Event::Change:
      change_ = std::move(fn);
      break;
    case Event::Action:
      action_ = std::move(fn);
      break;
    // Only the name is recorded here. A key handler takes the key and returns whether it used it
    // up, so it comes in through attachKeyDown.
    case Event::KeyDown:
      break;
  }
}

void Control::attachKeyDown(const QString& handler, KeyHandler fn) {
  attached_.push_back({Event::KeyDown, handler});
  keyDown_ = std::move(fn);
  // Attach at most once per control: each call adds a filter, and with two of them a key that the
  // handler lets through would reach it twice.
  if (widget_) widget_->installEventFilter(new KeyFilter(*this, widget_));
}

void Control::fire(Event event) {
  const Handler* fn = nullptr;
  switch (event) {
    case Event::Open:
      fn = &open_;
      break;
    case Event::Change:
      fn = &change_;
      break;
    case Event::Action:
      fn = &action_;
      break;
    case Event::KeyDown:
      break;
  }
  // An event without a handler is passed over silently; KeyDown leaves fn null and so does nothing
  // here.
  if (fn && *fn) (*fn)(*this);
}

bool Control::fireKeyDown(const QString& key) {
  return keyDown_ ? keyDown_(*this, key) : false;
}

// A control without pages of its own counts as showing any page; TabPanel and PagePanel compare
// with their current one.
bool Control::showsPage(int) const {
  return true;
}

// ---------------------------------------------------------------- StaticText

StaticText::StaticText(Window& window, const QString& name) : Control(window, name, new QLabel) {
  QLabel* l = label();
  // Plain text keeps QLabel from reading tags in a text as rich text.
  l->setTextFormat(Qt::PlainText);
  l->setTextInteractionFlags(Qt::NoTextInteraction);
  l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  l->setWordWrap(false);
  setTextColor(color_);
}

QLabel* StaticText::label() const {
  return static_cast<QLabel*>(widget());
}

void StaticText::setText(const QString& text) {
  // The text is kept with its own line ends; only the label and the measuring use the converted
  // form.
  text_ = text;
  label()->setText(displayLines(text));
  fitText();
}

void StaticText::setAlignment(Align align) {
  align_ = align;
  Qt::Alignment horizontal = Qt::AlignLeft;
  if (align == Align::Center) horizontal = Qt::AlignHCenter;
  if (align == Align::Right) horizontal = Qt::AlignRight;
  label()->setAlignment(horizontal | Qt::AlignTop);
}

void StaticText::setMultiline(bool multiline) {
  multiline_ = multiline;
  label()->setWordWrap(multiline);
  fitText();
}

void StaticText::placed() {
  fitText();
}

// Looks for the largest text size, going down from the wanted one, at which the text fits the box.
// At each size it tries unwrapped text first, unless the control is multiline, and then wrapped
// text. Wrapping is therefore preferred to shrinking: a text too wide at 13 pixels that fits as
// two lines stays at 13 and is not reduced to 12.
void StaticText::fitText() {
  QLabel* l = label();
  const QRect box = bounds();
  const QString shown = displayLines(text_);
  // Begins again from the full size, so a shrink made for an earlier text or a smaller box is not
  // carried over.
  QFont font = QApplication::font(l);
  if (textSize() > 0) font.setPixelSize(textSize());
  // With no box or no text there is nothing to measure; a later setBounds or setText fits it.
  if (box.width() <= 0 || box.height() <= 0 || shown.isEmpty()) {
    l->setFont(font);
    l->setWordWrap(multiline_);
    return;
  }
  // The text as the label draws it: left to right from the top, wrapped or not. A first line
  // always fits the height; further lines must fit within it.
  const auto fits = [&](const QFont& f, bool wrap) {
    const QFontMetrics metrics(f);
    // 1 << 20 (1048576 pixels) stands for no limit. Unwrapped text is thus measured at its natural
    // width, though its own line ends still break it.
    const QRect room(0, 0, wrap ? box.width() : 1 << 20, 1 << 20);
    const QRect used = metrics.boundingRect(room, wrap ? int(Qt::TextWordWrap) : 0, shown);
    // In a box 14 high with a font 17 high, the limit is 17: one line passes, two lines do not.
    // The width counts when wrapping too, since a single long word can stick out of the box.
    return used.width() <= box.width() && used.height() <= std::max(box.height(), metrics.height());
  };
  // QFontInfo gives pixels even for a font set in points, where QFont::pixelSize() would return
  // -1.
  int size = QFontInfo(font).pixelSize();
  bool wrap = multiline_;
  for (;;) {
    if (!multiline_ && fits(font, false)) {
      wrap = false;
      break;
    }
    if (fits(font, true)) {
      wrap = true;
      break;
    }
    // The end of the search: at the smallest size the text is wrapped even if it does not fit, so
    // the loop always finishes.
    if (size <= kSmallestTextSize) {
      wrap = true;
      break;
    }
    font.setPixelSize(--size);
  }
  l->setFont(font);
  l->setWordWrap(wrap);
}

void StaticText::setTextColor(const QColor& color) {
  color_ = color;
  QPalette palette = label()->palette();
  palette.setColor(QPalette::WindowText, color);
  label()->setPalette(palette);
}

// ---------------------------------------------------------------- EditField

EditField::EditField(Window& window, const QString& name) : Control(window, name, new QLineEdit) {
  QPalette palette = lineEdit()->palette();
  // Fixed black on white, whatever colors the desktop theme has.
  palette.setColor(QPalette::Base, QColor(0xFF, 0xFF, 0xFF));
  palette.setColor(QPalette::Text, QColor(0, 0, 0));
  lineEdit()->setPalette(palette);
  lineEdit()->setFrame(true);
  // Lifts QLineEdit's default limit of 32767 characters.
  lineEdit()->setMaxLength(std::numeric_limits<int>::max());
  lineEdit()->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

QLineEdit* EditField::lineEdit() const {
  return static_cast<QLineEdit*>(widget());
}

QString EditField::text() const {
  return lineEdit()->text();
}

void EditField::setText(const QString& text) {
  lineEdit()->setText(text);
}

bool EditField::password() const {
  return lineEdit()->echoMode() == QLineEdit::Password;
}

void EditField::setPassword(bool masked) {
  lineEdit()->setEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
}

// ---------------------------------------------------------------- PopupMenu

PopupMenu::PopupMenu(Window& window, const QString& name) : Control(window, name, new QComboBox) {
  QComboBox* box = comboBox();
  box->setCurrentIndex(-1);
  // Selections by the user and by setListIndex both arrive here. lastIndex_ is set before the
  // handler runs, so listIndex() and text() already give the new row inside it.
  QObject::connect(box, &QComboBox::currentIndexChanged, box, [this](int index) {
    if (index == lastIndex_) return;
    lastIndex_ = index;
    fire(Event::Change);
  });
}

QComboBox* PopupMenu::comboBox() const {
  return static_cast<QComboBox*>(widget());
}

void PopupMenu::addRow(const QString& text) {
  // Adding rows never selects one: the first row added to an empty menu stays
  // unselected until code or the user selects it.
  QComboBox* box = comboBox();
  // QComboBox selects the first row added to an empty box by itself. With signals blocked that
  // goes unnoticed, and the index is then put back, for example from 0 to -1.
  const QSignalBlocker block(box);
  box->addItem(text);
  box->setCurrentIndex(lastIndex_);
}

void PopupMenu::deleteAllRows() {
  QComboBox* box = comboBox();
  const QSignalBlocker block(box);
  box->clear();
  box->setCurrentIndex(-1);
  // Set by hand because the blocked signal cannot do it. No Change is fired, and choosing row 0
  // afterwards counts as a change again.
  lastIndex_ = -1;
}

int PopupMenu::listCount() const {
  return comboBox()->count();
}

QString PopupMenu::list(int row) const {
  return row >= 0 && row < listCount() ? comboBox()->itemText(row) : QString();
}

int PopupMenu::listIndex() const {
  return lastIndex_;
}

void PopupMenu::setListIndex(int row) {
  // -1 is allowed and clears the selection; other rows outside the list are ignored. lastIndex_
  // follows through the signal, not here.
  if (row < -1 || row >= listCount()) return;
  comboBox()->setCurrentIndex(row);
}

QString PopupMenu::text() const {
  return list(lastIndex_);
}

// ---------------------------------------------------------------- PushButton

PushButton::PushButton(Window& window, const QString& name)
    : Control(window, name, new QPushButton) {
  // Otherwise Qt could let Enter press the button when the window is a dialog.
  button()->setAutoDefault(false);
  button()->setDefault(false);
  QObject::connect(button(), &QPushButton::clicked, button(), [this] { fire(Event::Action); });
}

QPushButton* PushButton::button() const {
  return static_cast<QPushButton*>(widget());
}

QString PushButton::caption() const {
  return button()->text();
}

void PushButton::setCaption(const QString& caption) {
  button()->setText(caption);
}

void PushButton::push() {
  // Runs the handler without a Qt click, so it works on a disabled or hidden button too.
  fire(Event::Action);
}

// ---------------------------------------------------------------- CheckBox

CheckBox::CheckBox(Window& window, const QString& name) : Control(window, name, new QCheckBox) {}

QCheckBox* CheckBox::checkBox() const {
  return static_cast<QCheckBox*>(widget());
}

QString CheckBox::caption() const {
  return checkBox()->text();
}

void CheckBox::setCaption(const QString& caption) {
  checkBox()->setText(caption);
}

bool CheckBox::value() const {
  return checkBox()->isChecked();
}

void CheckBox::setValue(bool checked) {
  checkBox()->setChecked(checked);
}

// ---------------------------------------------------------------- TabPanel

TabPanel::TabPanel(Window& window, const QString& name) : Control(window, name, new QTabWidget) {
  QObject::connect(tabWidget(), &QTabWidget::currentChanged, tabWidget(), [this](int) {
    // Comes before the event, so that the Change handler runs after the window has been updated
    // for the new tab.
    this->window().updateShown();
    fire(Event::Change);
  });
}

QTabWidget* TabPanel::tabWidget() const {
  return static_cast<QTabWidget*>(widget());
}

void TabPanel::setTabs(const QStringList& captions) {
  QTabWidget* tabs = tabWidget();
  // Removing and adding tabs moves the current index; blocking keeps each move from firing Change.
  // The one updateShown at the end makes up for the missed signals.
  const QSignalBlocker block(tabs);
  while (tabs->count() > 0) {
    QWidget* page = tabs->widget(0);
    tabs->removeTab(0);
    // removeTab only takes the page out and does not delete it, hence the pointer fetched
    // beforehand.
    delete page;
  }
  for (const QString& caption : captions) {
    // The pages stay empty: controls are children of the window's content, not of a tab page.
    auto* page = new QWidget;
    page->setFocusPolicy(Qt::NoFocus);
    tabs->addTab(page, caption);
  }
  tabs->setCurrentIndex(captions.isEmpty() ? -1 : 0);
  window().updateShown();
}

QStringList TabPanel::tabs() const {
  QStringList captions;
  for (int i = 0; i < tabWidget()->count(); ++i) captions << tabWidget()->tabText(i);
  return captions;
}

int TabPanel::value() const {
  return tabWidget()->currentIndex();
}

void TabPanel::setValue(int tab) {
  if (tab < 0 || tab >= tabWidget()->count()) return;
  tabWidget()->setCurrentIndex(tab);
}

bool TabPanel::showsPage(int page) const {
  return value() == page;
}

// ---------------------------------------------------------------- PagePanel

PagePanel::PagePanel(Window& window, const QString& name) : Control(window, name, new QWidget) {
  // Lets clicks pass through the panel to what lies beneath it.
  widget()->setAttribute(Qt::WA_TransparentForMouseEvents);
  widget()->setFocusPolicy(Qt::NoFocus);
}

void PagePanel::setValue(int page) {
  // Pages count from 0, and one outside the range leaves the current page as it is. Unlike a tab
  // change, a page change fires no event.
  if (page < 0 || page >= pageCount_) return;
  value_ = page;
  window().updateShown();
}

bool PagePanel::showsPage(int page) const {
  return value_ == page;
}

// ---------------------------------------------------------------- Canvas

Canvas::Canvas(Window& window, const QString& name) : Control(window, name, new QWidget) {
  // A plain child QWidget paints no background of its own unless this is set.
  widget()->setAutoFillBackground(true);
  widget()->setFocusPolicy(Qt::NoFocus);
}

// ---------------------------------------------------------------- Listbox

Listbox::Listbox(Window& window, const QString& name) : Control(window, name, new QTreeWidget) {
  QTreeWidget* tree = treeWidget();
  tree->setRootIsDecorated(false);
  tree->setHeaderHidden(true);
  tree->setSelectionMode(QAbstractItemView::SingleSelection);
  tree->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  tree->setDragEnabled(false);
  tree->header()->setSectionsMovable(false);
  // Fixed stops the user from dragging column borders; setColumnWidth still works from code.
  tree->header()->setSectionResizeMode(QHeaderView::Fixed);
  tree->setColumnCount(1);
}

QTreeWidget* Listbox::treeWidget() const {
  return static_cast<QTreeWidget*>(widget());
}

void Listbox::setColumnCount(int count) {
  treeWidget()->setColumnCount(count);
}

int Listbox::columnCount() const {
  return treeWidget()->columnCount();
}

void Listbox::setColumnWidths(const QString& widths) {
  columnWidths_ = widths;
  const QStringList parts = widths.split(QLatin1Char(','));
  // Set the column count first, as widths beyond it are dropped. With three columns, "120,,80"
  // sets the first to 120 and the third to 80; the empty part is no number, so the second keeps
  // its width.
  for (int i = 0; i < parts.size() && i < columnCount(); ++i) {
    bool ok = false;
    const int width = parts.at(i).trimmed().toInt(&ok);
    if (ok) treeWidget()->setColumnWidth(i, width);
  }
}

void Listbox::addRow(const QString& text) {
  // Constructing the item with the tree as parent appends it as the last row and gives the tree
  // ownership.
  auto* item = new QTreeWidgetItem(treeWidget());
  item->setText(0, text);
}

void Listbox::deleteAllRows() {
  treeWidget()->clear();
}

int Listbox::listCount() const {
  return treeWidget()->topLevelItemCount();
}

QString Listbox::list(int row) const {
  return cell(row, 0);
}

QString Listbox::cell(int row, int column) const {
  // topLevelItem returns null for a row outside the list, which reads as an empty text here and
  // makes setCell do nothing.
  const QTreeWidgetItem* item = treeWidget()->topLevelItem(row);
  return item ? item->text(column) : QString();
}

void Listbox::setCell(int row, int column, const QString& text) {
  if (QTreeWidgetItem* item = treeWidget()->topLevelItem(row)) item->setText(column, text);
}

// ---------------------------------------------------------------- ProgressBar

ProgressBar::ProgressBar(Window& window, const QString& name)
    : Control(window, name, new QProgressBar) {
  progressBar()->setTextVisible(false);
  progressBar()->setRange(0, maximum_);
  progressBar()->reset();
  value_ = -1;
}

QProgressBar* ProgressBar::progressBar() const {
  return static_cast<QProgressBar*>(widget());
}

void ProgressBar::setValue(int value) {
  value_ = value;
  if (value < 0) {
    progressBar()->reset();
  } else {
    // QProgressBar ignores a value above its maximum, while value_ keeps it: with a maximum of
    // 100, setting 150 leaves the bar where it was. So raise the maximum first.
    progressBar()->setValue(value);
  }
}

void ProgressBar::setMaximum(int maximum) {
  maximum_ = maximum;
  // A maximum of 0 makes the range 0 to 0, which Qt draws as a busy indicator.
  progressBar()->setMaximum(maximum);
}

}  // namespace fw
