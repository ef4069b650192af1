// Menus on Qt: the menu bar and the context menu built from the menu resources, the check and
// gray state of their items, popping a menu up at the cursor, and the accelerator tables.
// The menu bar's state may be changed from any thread: the wanted state is kept under a lock
// and the window thread applies it to the actions.
#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QMenuBar>
#include <atomic>
#include <map>
#include <mutex>
#include <vector>

#include "platform/qt/qt_host.h"
#include "resources/resources.h"

// A loaded menu: the popups of a resource (or the menu bar) and its items by command id.
struct MenuObject {
    QMenuBar* bar = nullptr;         // the window's menu bar (owned by the window), or null
    QMenu* menu = nullptr;           // this popup, or null for a root
    std::vector<MenuObject*> popups; // its popups, in order
    std::map<UINT, QAction*> items;  // every item below, by command id
};

namespace {

struct MenuState {
    int enable = MF_ENABLED;  // MF_GRAYED | MF_DISABLED bits
    int check = MF_UNCHECKED; // MF_CHECKED
};

std::mutex BarLock;
MenuObject BarMenu; // the menu bar while the window exists
bool BarBuilt = false;
bool BarAttached = false;           // shown on the window (SetMenu)
std::map<UINT, MenuState> BarState; // the wanted state of the bar's items
std::atomic<HACCEL> ActiveAccelerators{nullptr};

void ApplyState(QAction* action, const MenuState& state) {
    action->setEnabled((state.enable & (MF_GRAYED | MF_DISABLED)) == 0);
    if (state.check & MF_CHECKED) action->setCheckable(true);
    if (action->isCheckable()) action->setChecked((state.check & MF_CHECKED) != 0);
}

// Builds the items of `resource` under `root` (popups as QMenus with `parent`).
void Build(MenuObject* root, const MenuResource& resource, QWidget* parent,
           std::map<UINT, MenuState>* initial) {
    std::vector<MenuObject*> stack;
    for (std::size_t i = 0; i < resource.count; ++i) {
        const MenuItemResource& item = resource.items[i];
        if (item.flags & kItemEnd) {
            if (!stack.empty()) stack.pop_back();
            continue;
        }
        if (item.flags & kItemPopup) {
            auto* popup = new MenuObject();
            popup->menu = new QMenu(QString::fromLatin1(item.text), parent);
            if (stack.empty()) {
                root->popups.push_back(popup);
                if (root->bar != nullptr) root->bar->addMenu(popup->menu);
            } else {
                stack.back()->popups.push_back(popup);
                stack.back()->menu->addMenu(popup->menu);
            }
            stack.push_back(popup);
            continue;
        }
        if (stack.empty()) continue;
        QMenu* menu = stack.back()->menu;
        if (item.flags & kItemSeparator) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(QString::fromLatin1(item.text));
        action->setData(item.id);
        MenuState state;
        state.enable = (item.flags & kItemGrayed) ? (MF_GRAYED | MF_DISABLED) : MF_ENABLED;
        state.check = (item.flags & kItemChecked) ? MF_CHECKED : MF_UNCHECKED;
        ApplyState(action, state);
        if (initial != nullptr) (*initial)[item.id] = state;
        for (MenuObject* level : stack)
            level->items[item.id] = action;
        root->items[item.id] = action;
    }
}

void DeleteTree(MenuObject* object, bool deleteMenus) {
    for (MenuObject* popup : object->popups) {
        DeleteTree(popup, deleteMenus);
        if (deleteMenus) delete popup->menu;
        delete popup;
    }
    object->popups.clear();
    object->items.clear();
}

// The window thread brings the bar's actions to the wanted state of `item`.
void ApplyBarItem(UINT item) {
    std::lock_guard<std::mutex> hold(BarLock);
    if (!BarBuilt) return;
    auto action = BarMenu.items.find(item);
    auto state = BarState.find(item);
    if (action != BarMenu.items.end() && state != BarState.end())
        ApplyState(action->second, state->second);
}

// Changes the wanted state of a bar item; returns the previous flags of `field`, -1 when the
// bar has no such item.
int ChangeBarItem(UINT item, UINT flags, bool check) {
    int previous = -1;
    {
        std::lock_guard<std::mutex> hold(BarLock);
        auto state = BarState.find(item);
        if (!BarBuilt || state == BarState.end()) return -1;
        if (check) {
            previous = state->second.check;
            state->second.check = static_cast<int>(flags & MF_CHECKED);
        } else {
            previous = state->second.enable;
            state->second.enable = static_cast<int>(flags & (MF_GRAYED | MF_DISABLED));
        }
    }
    QtOnWindow([item] { ApplyBarItem(item); });
    return previous;
}

int ChangeMenuItem(HMENU menu, UINT item, UINT flags, bool check) {
    if (menu == nullptr) return -1;
    auto found = menu->items.find(item);
    if (found == menu->items.end()) return -1;
    QAction* action = found->second;
    int previous = 0;
    if (check) {
        previous = action->isChecked() ? MF_CHECKED : MF_UNCHECKED;
        if (flags & MF_CHECKED) action->setCheckable(true);
        if (action->isCheckable()) action->setChecked((flags & MF_CHECKED) != 0);
    } else {
        previous = action->isEnabled() ? MF_ENABLED : (MF_GRAYED | MF_DISABLED);
        action->setEnabled((flags & (MF_GRAYED | MF_DISABLED)) == 0);
    }
    return previous;
}

} // namespace

void QtBuildMenuBar(QMenuBar* bar, UINT id) {
    const MenuResource* resource = FindMenuResource(id);
    std::lock_guard<std::mutex> hold(BarLock);
    DeleteTree(&BarMenu, false);
    BarState.clear();
    BarMenu.bar = bar;
    BarBuilt = resource != nullptr;
    BarAttached = BarBuilt;
    if (resource != nullptr) Build(&BarMenu, *resource, bar, &BarState);
    for (auto& [itemId, action] : BarMenu.items) {
        QObject::connect(action, &QAction::triggered, [itemId = itemId] {
            PostMessage(QtWindowHandle(), WM_COMMAND, itemId, 0);
        });
    }
    bar->setVisible(BarBuilt);
}

void QtForgetMenuBar() {
    std::lock_guard<std::mutex> hold(BarLock);
    DeleteTree(&BarMenu, false); // the QMenus go with the window
    BarMenu.bar = nullptr;
    BarBuilt = false;
    BarAttached = false;
    BarState.clear();
}

int EnableMenuItem(HWND, UINT item, UINT flags) {
    return ChangeBarItem(item, flags, false);
}

int CheckMenuItem(HWND, UINT item, UINT flags) {
    return ChangeBarItem(item, flags, true);
}

int EnableMenuItem(HMENU menu, UINT item, UINT flags) {
    return ChangeMenuItem(menu, item, flags, false);
}

int CheckMenuItem(HMENU menu, UINT item, UINT flags) {
    return ChangeMenuItem(menu, item, flags, true);
}

HMENU GetMenu(HWND) {
    std::lock_guard<std::mutex> hold(BarLock);
    return BarBuilt && BarAttached ? &BarMenu : nullptr;
}

HMENU SetMenu(HWND, HMENU menu) {
    std::lock_guard<std::mutex> hold(BarLock);
    if (!BarBuilt) return nullptr;
    HMENU previous = BarAttached ? &BarMenu : nullptr;
    BarAttached = menu == &BarMenu;
    if (BarMenu.bar != nullptr) BarMenu.bar->setVisible(BarAttached);
    return previous;
}

HMENU LoadMenu(UINT id) {
    const MenuResource* resource = FindMenuResource(id);
    if (resource == nullptr) return nullptr;
    auto* root = new MenuObject();
    Build(root, *resource, nullptr, nullptr);
    return root;
}

QMenu* QtPopupMenu(HMENU menu) {
    return menu != nullptr ? menu->menu : nullptr;
}

HMENU GetSubMenu(HMENU menu, int position) {
    if (menu == nullptr || position < 0 || position >= static_cast<int>(menu->popups.size()))
        return nullptr;
    return menu->popups[static_cast<std::size_t>(position)];
}

BOOL DestroyMenu(HMENU menu) {
    if (menu == nullptr || menu == &BarMenu) return 0;
    DeleteTree(menu, true);
    delete menu;
    return 1;
}

BOOL GetCursorPos(POINT* point) {
    if (point == nullptr) return 0;
    const QPoint at = QCursor::pos();
    *point = POINT{at.x(), at.y()};
    return 1;
}

BOOL TrackPopupMenu(HMENU menu, UINT, int x, int y, HWND owner) {
    if (menu == nullptr || menu->menu == nullptr) return 0;
    QAction* chosen = menu->menu->exec(QPoint(x, y));
    if (chosen != nullptr) PostMessage(owner, WM_COMMAND, chosen->data().toUInt(), 0);
    return 1;
}

UINT QtAcceleratorCommand(HACCEL table, int virtualKey, bool shift, bool control, bool alt) {
    const auto* accelerators = reinterpret_cast<const AcceleratorTable*>(table);
    if (accelerators == nullptr) return 0;
    for (std::size_t i = 0; i < accelerators->count; ++i) {
        const AcceleratorResource& entry = accelerators->entries[i];
        if (entry.key != virtualKey) continue;
        if (((entry.flags & FSHIFT) != 0) != shift || ((entry.flags & FCONTROL) != 0) != control ||
            ((entry.flags & FALT) != 0) != alt)
            continue;
        return entry.command;
    }
    return 0;
}

HACCEL QtActiveAccelerators() {
    return ActiveAccelerators.load();
}

void QtSetActiveAccelerators(HACCEL table) {
    ActiveAccelerators.store(table);
}
