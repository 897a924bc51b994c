// Cart browser lists, favourites.txt, board cache names and labels. The browser
// screens themselves are never reached from the player (only -kiosk enters the
// browser, with empty update and draw), but the pause menu's favourite marker,
// the installers and the board client use the records kept here.
#include "shell/browse.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cart/cart.h"
#include "cart/disk.h"
#include "cart/png_cart.h"
#include "console/display.h"
#include "shell/zibo6.h"
#include "cart/state.h"
#include "engine/disk.h"
#include "engine/gfx.h"
#include "engine/image.h"
#include "engine/mem.h"
#include "engine/vull.h"
#include "platform/system.h"

// Shared by every screen and by the pause menu's favourite marker; browse_init fills it once, and
// browse_shutdown frees its lists and running item.
browse_state browse;

namespace {

// favourites.txt holds what was not read (past the size limit, not a regular file, not
// readable, or lines past where reading stopped): the file is backed up before a save
// replaces it, once however often the save is retried.
bool favourites_unread = false;
// Cleared by reload_favourites and set by the first backup that succeeds, so one unread
// favourites.txt is backed up at most once even when saves keep failing.
bool favourites_backed_up = false;

struct list_def {
    const char *name;
    const char *title;
    const char *request;
};
// browse_init copies entry i into browse.list[i], so this order is the order of the lists and of
// their icons (base icon + i).
constexpr list_def list_defs[BROWSE_LISTS] = {
    {"local", "local", ""},
    {"fav", "favourites", "cat=7&orderby=favourites&uid=1"},
    {"new", "new", "cat=7&sub=2"},
    {"top", "featured", "cat=7&sub=2&orderby=rating"},
    {"wip", "work in progress", "cat=7&sub=3"},
    {"jam", "jam", "cat=7&sub=8"},
    {"lucky", "lucky draw", "cat=7&orderby=lucky"},
    {"search", "search", "cat=7&search=blah"},
};

constexpr int ICON_BOARD_CART = 176;
constexpr int ICON_CART = 177;
constexpr int ICON_PNG_CART = 180;
constexpr int ICON_FOLDER = 181;
constexpr int ICON_PARENT = 185;
constexpr int ICON_LISTS = 187;
constexpr int ICON_LISTS_KIOSK = 178;

// Returned by get_browse_item for any index out of range; it is zeroed on each such call, so
// anything written into it is lost.
browse_item dummy_item;

// An empty string is not all digits, so an empty lid never takes the numbered cache folder.
bool is_digits(const char *s) {
    if (!*s) return false;
    for (; *s; s++)
        if (*s < '0' || *s > '9') return false;
    return true;
}

// Makes the folders of a per-user path on the way; false when it does not fit.
bool user_path(const char *name, char *out, size_t out_size) {
    // The per-user folder is made on the way, so the returned path's folder exists when this
    // succeeds.
    return vull_prefix_with_appdata_path(name, out, out_size) == 0;
}

void favourites_path(char *out, size_t out_size) {
    // An empty path tells save_browse_favourites and reload_favourites to neither read nor write
    // the file.
    if (!user_path("favourites.txt", out, out_size)) out[0] = 0;
}

bool ends_with(const char *s, const char *suffix) {
    size_t a = strlen(s), b = strlen(suffix);
    return a >= b && strcmp(s + a - b, suffix) == 0;
}

// Copies the next "|"-separated field of line into dst (bounded); advances line.
const char *next_field(const char *line, char *dst, size_t dst_size) {
    // A field ends at '|' or at the line end, so the last field never takes the newline.
    size_t n = strcspn(line, "|\r\n");
    vull_copy_text(dst, "", dst_size);
    // A field longer than dst is cut, but line still advances past the whole field, so the next
    // field stays in step.
    size_t keep = std::min(n, dst_size - 1);
    memcpy(dst, line, keep);
    dst[keep] = 0;
    line += n;
    return *line == '|' ? line + 1 : line;
}

} // namespace

// Text with no leading digits reads as 0; out-of-range numbers end at the int32 limits.
int32_t browse_read_int(const char *s) {
    return vull_saturate_int32(strtoll(s, nullptr, 10)); // strtoll itself saturates
}

// Only letters, digits, '_' and '-' pass, so a lid used in a cache file name holds no '/' or '.'
// and stays one name inside its folder.
bool browse_lid_is_safe(const char *lid) {
    if (!lid || !*lid || strlen(lid) >= BROWSE_TEXT_LEN) return false;
    for (const char *p = lid; *p; p++) {
        unsigned char c = (unsigned char)*p;
        if (!isalnum(c) && c != '_' && c != '-') return false;
    }
    return true;
}

// ---- cache names ----

namespace {

// "bbs/%d/" for an all-digit id, "bbs/carts/" otherwise; the folders are made.
bool bbs_cart_folder(const char *lid, char *out, size_t out_size) {
    // Carts with numeric ids are spread over folders of 10000 ids each: "1234567" gives 1234567 /
    // 10000 = 123, so "bbs/123/"; "my_cart" goes to "bbs/carts/".
    char rel[64];
    // Fewer than 12 digits keeps atoll within range, so the division has no overflow.
    if (is_digits(lid) && strlen(lid) < 12)
        snprintf(rel, sizeof rel, "bbs/%lld/", atoll(lid) / 10000);
    else
        snprintf(rel, sizeof rel, "bbs/carts/");
    char bbs[VULL_PATH_LEN];
    // Both paths are built before either folder is made; "bbs" is made before the folder inside it
    // because vull_mkdir makes one level only.
    if (!user_path("bbs", bbs, sizeof bbs) || !user_path(rel, out, out_size)) return false;
    vull_mkdir(bbs);
    vull_mkdir(out);
    return true;
}

void cache_name(const char *lid, const char *prefix, const char *suffix, char *out,
                size_t out_size) {
    out[0] = 0;
    if (!browse_lid_is_safe(lid)) return;
    char folder[VULL_PATH_LEN];
    if (!bbs_cart_folder(lid, folder, sizeof folder)) return;
    const char *id = lid;
    char num[32];
    // A numeric id is printed again, which drops leading zeros: "00042" names the file "42", in
    // the same folder as "42".
    if (is_digits(lid) && strlen(lid) < 12) {
        snprintf(num, sizeof num, "%lld", atoll(lid));
        id = num;
    }
    // A name that does not fit comes back empty rather than cut, as a cut name would point at
    // another file.
    if ((size_t)snprintf(out, out_size, "%s%s%s%s", folder, prefix, id, suffix) >= out_size)
        out[0] = 0;
}

} // namespace

void get_bbs_cart_filename(const char *lid, char *out, size_t out_size) {
    cache_name(lid, "", ".z6.png", out, out_size);
}
void get_bbs_nfo_filename(const char *lid, char *out, size_t out_size) {
    cache_name(lid, "", ".nfo", out, out_size);
}
void get_bbs_temp_nfo_filename(const char *lid, char *out, size_t out_size) {
    cache_name(lid, "temp-", ".nfo", out, out_size);
}

void get_bbs_label_filename(const char *lid, char *out, size_t out_size) {
    out[0] = 0;
    char folder[VULL_PATH_LEN], bbs[VULL_PATH_LEN];
    if (!browse_lid_is_safe(lid) || !user_path("bbs", bbs, sizeof bbs) ||
        !user_path("bbs/labels/", folder, sizeof folder))
        return;
    vull_mkdir(bbs);
    vull_mkdir(folder);
    if ((size_t)snprintf(out, out_size, "%s%s.png", folder, lid) >= out_size) out[0] = 0;
}

void get_bbs_listing_filename(const char *list_name, int temp, int more, char *out,
                              size_t out_size) {
    out[0] = 0;
    char rel[96], bbs[VULL_PATH_LEN];
    // 32 characters at most keeps rel within its 96 bytes: "bbs/" + "temp_" + 32 + "__" +
    // ".pip.png" is 51.
    if (!browse_lid_is_safe(list_name) || strlen(list_name) > 32) return;
    // Example: list "new" with temp and more set gives "bbs/temp_new__.pip.png".
    snprintf(rel, sizeof rel, "bbs/%s%s%s.pip.png", temp ? "temp_" : "", list_name,
             more ? "__" : "");
    if (!user_path("bbs", bbs, sizeof bbs) || !user_path(rel, out, out_size)) {
        out[0] = 0;
        return;
    }
    vull_mkdir(bbs);
}

// ---- text clean-up ----

void trim_trailing_space(char *s) {
    // Only spaces are trimmed; tabs and newlines stay.
    size_t n = strlen(s);
    while (n > 0 && s[n - 1] == ' ') s[--n] = 0;
}

int is_input_char(int c) { return c > 15; }

// Upper case is lowered, control and high bytes become spaces, and '|' becomes '_' so a title
// cannot split a favourites.txt line into extra fields.
void sanitise_title_string(char *s) {
    trim_trailing_space(s);
    for (; *s; s++) {
        unsigned char c = (unsigned char)*s;
        if (c >= 'A' && c <= 'Z')
            *s = char(c - 'A' + 'a');
        else if (c < 16 || c > 127)
            *s = ' ';
        else if (c == '|')
            *s = '_';
    }
}

// Every byte outside a-z and 0-9 becomes '_' after lowering, then the name is cut to 16 bytes:
// "Zep Dev!" gives "zep_dev_".
void sanitise_author_string(char *s) {
    trim_trailing_space(s);
    for (char *p = s; *p; p++) {
        unsigned char c = (unsigned char)*p;
        if (c >= 'A' && c <= 'Z') c = (unsigned char)(c - 'A' + 'a');
        *p = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ? char(c) : '_';
    }
    if (strlen(s) > 16) s[16] = 0;
}

void clean_zibo6_string(char *s) {
    for (; *s; s++) {
        unsigned char c = (unsigned char)*s;
        if (c >= 'A' && c <= 'Z')
            *s = char(c - 'A' + 'a');
        else if (c < 16 || c > 127)
            *s = ' ';
    }
}

// Read and saved items pass through here; it also trims the space padding that
// save_browse_list_to_file adds after each field.
void sanitise_browse_item(browse_item *item) {
    // every field is NUL-ended within its 128 bytes whatever wrote it
    for (char *f : {item->title, item->author, item->text, item->lid, item->mid})
        f[BROWSE_TEXT_LEN - 1] = 0;
    sanitise_title_string(item->title);
    sanitise_author_string(item->author);
    trim_trailing_space(item->text);
    trim_trailing_space(item->lid);
    trim_trailing_space(item->mid);
    // An all-digit id is left as it is; any other is lowered and has control and high bytes turned
    // to spaces.
    if (!is_digits(item->lid)) clean_zibo6_string(item->lid);
    if (!is_digits(item->mid)) clean_zibo6_string(item->mid);
}

// Cuts at the first dash: "abc-3" gives "abc", and "my-cart-2" gives "my".
void strip_lid_version(char *lid) {
    char *dash = strchr(lid, '-');
    if (dash) *dash = 0;
}

// A title already set is kept. Otherwise the base name is cut at the first ".z6":
// "games/jump.z6.png" gives "jump".
void get_title_from_filename(browse_item *item, const char *path) {
    if (item->title[0]) return;
    const char *base = strrchr(path, '/');
    base = base ? base + 1 : path;
    vull_copy_text(item->title, base, sizeof item->title);
    char *ext = strstr(item->title, ".z6");
    if (ext) *ext = 0;
}

// Folders sort before carts, then titles by byte order, so upper case sorts before lower case.
int compare_alphabetical(const browse_item *a, const browse_item *b) {
    bool fa = a->kind == BROWSE_FOLDER, fb = b->kind == BROWSE_FOLDER;
    if (fa != fb) return fa ? -1 : 1;
    return strcmp(a->title, b->title);
}

// ---- lists ----

browse_item *add_browse_item(browse_list *list, int at_front) {
    // Capacity grows 0, 16, 32, 64 and so on; a pointer from an earlier call is invalid once the
    // buffer moves.
    if (list->count >= list->capacity) {
        int cap = list->capacity ? list->capacity * 2 : 16, bytes = 0;
        // On size overflow or allocation failure the list is left as it was and nullptr is
        // returned.
        if (!vull_checked_size(cap, sizeof(browse_item), 0, &bytes)) return nullptr;
        auto *grown = static_cast<browse_item *>(realloc(list->items, size_t(bytes)));
        if (!grown) return nullptr;
        list->items = grown;
        list->capacity = cap;
    }
    int at = list->count;
    // A front insert goes after the leading non-cart items (the ".." entry and folders), before
    // the first cart.
    if (at_front) {
        at = 0;
        while (at < list->count && list->items[at].kind != BROWSE_CART) at++;
        memmove(&list->items[at + 1], &list->items[at],
                sizeof(browse_item) * size_t(list->count - at));
    }
    list->count++;
    // The new slot is zeroed, so callers fill only what they need.
    list->items[at] = browse_item{};
    return &list->items[at];
}

browse_item *get_browse_item(browse_list *list, int i) {
    if (!list || i < 0 || i >= list->count) {
        dummy_item = browse_item{};
        return &dummy_item;
    }
    return &list->items[i];
}

// Labels are freed but the items buffer and capacity are kept for reuse; browse_shutdown frees the
// buffer.
void clear_browse_list(browse_list *list) {
    for (int i = 0; i < list->count; i++) {
        vull_destroy_bitmap(list->items[i].label);
        list->items[i].label = nullptr;
    }
    list->count = 0;
}

// Board items match by lid. An item with neither lid nor mid is a local file and matches by its
// path text instead, so two local carts with the same title but different paths stay distinct.
static bool item_matches(const browse_item *item, const char *lid, const char *text) {
    if (lid && lid[0] && strcmp(item->lid, lid) == 0) return true;
    return !item->lid[0] && !item->mid[0] && text && text[0] && strcmp(item->text, text) == 0;
}

int find_item_index(browse_list *list, const char *lid, const char *text) {
    for (int i = 0; i < list->count; i++)
        if (item_matches(&list->items[i], lid, text)) return i;
    return -1;
}

int is_favourite(const char *lid, const char *text) {
    return find_item_index(&browse.list[LIST_FAV], lid, text) >= 0;
}

void update_list_favourites(browse_list *list) {
    for (int i = 0; i < list->count; i++) {
        browse_item *it = &list->items[i];
        it->listed = find_item_index(&browse.list[LIST_FAV], it->lid, it->text) >= 0;
    }
}

int get_icon_for_item(const browse_item *item) {
    // Non-cart items keep the icon set when they were made.
    if (item->kind != BROWSE_CART) return item->icon;
    if (item->lid[0] || item->mid[0]) return ICON_BOARD_CART;
    return ends_with(item->text, ".png") ? ICON_PNG_CART : ICON_CART;
}

void populate_browse_list_from_directory(browse_list *list, const char *folder) {
    clear_browse_list(list);
    // No ".." entry at the root, whether the folder is "" or "/".
    if (folder[0] && strcmp(folder, "/") != 0) {
        browse_item *up = add_browse_item(list, 0);
        if (up) {
            up->icon = ICON_PARENT;
            up->kind = BROWSE_FOLDER;
            vull_copy_text(up->title, "..", sizeof up->title);
        }
    }
    char path[Z6_PATH_LEN * 2];
    // Folder is relative to root_path; item text keeps only that relative part, for loading later.
    snprintf(path, sizeof path, "%s%s", pstate.root_path, folder);
    vull_find_rec rec{};
    std::vector<browse_item> found;
    for (int r = vull_find_first(path, "*", &rec, VULL_MODE_DIR | VULL_MODE_FILE); r == 0;
         r = vull_find_next(&rec)) {
        // Skips ".", ".." and hidden names alike.
        if (rec.name[0] == '.') continue;
        browse_item it{};
        if (rec.mode & VULL_MODE_DIR) {
            it.icon = ICON_FOLDER;
            it.kind = BROWSE_FOLDER;
            vull_copy_text(it.title, rec.name, sizeof it.title);
        } else if (strstr(rec.name, ".z6")) {
            it.kind = BROWSE_CART;
            char text[Z6_PATH_LEN * 2];
            snprintf(text, sizeof text, "%s%s", folder, rec.name);
            vull_copy_text(it.text, text, sizeof it.text);
            get_title_from_filename(&it, rec.name);
            it.icon = get_icon_for_item(&it);
        } else {
            continue;
        }
        found.push_back(it);
    }
    vull_find_close(&rec);
    // stable: equal titles keep their listing order
    std::stable_sort(found.begin(), found.end(), [](const browse_item &a, const browse_item &b) {
        return compare_alphabetical(&a, &b) < 0;
    });
    // Sorted items are added after "..", which therefore stays first.
    for (const browse_item &it : found) {
        browse_item *dst = add_browse_item(list, 0);
        if (dst) *dst = it;
    }
}

// Appends to list without clearing it; returns 0 even when only part was read, with read_whole
// telling the caller whether anything was skipped.
int populate_browse_list_from_text_file(browse_list *list, const char *path, bool *read_whole) {
    bool whole_ignored;
    if (!read_whole) read_whole = &whole_ignored;
    *read_whole = false;
    FILE *f = vull_open_read(path, FAVOURITES_FILE_MAX);
    if (!f) {
        vull_debugf("could not load favourites file: %s\n", path);
        return 1;
    }
    char line[BROWSE_LINE_LEN];
    bool whole = true;
    while (fgets(line, sizeof line, f)) {
        // A line with no newline was cut by fgets; whole turns false only when bytes are actually
        // skipped, so a line that exactly fills the buffer still counts as whole.
        if (!strchr(line, '\n')) { // longer than the limit: the rest of the line is dropped
            int c;
            while ((c = fgetc(f)) != EOF && c != '\n') whole = false;
        }
        // The first line not starting with '|' ends reading, and everything after it counts as
        // unread.
        browse_item *it = line[0] == '|' ? add_browse_item(list, 0) : nullptr;
        if (!it) {
            whole = false;
            break;
        }
        char num[BROWSE_TEXT_LEN];
        const char *p = line + 1;
        // Field order is lid, mid, catsub, author, text, title, as save_browse_list_to_file writes
        // them.
        p = next_field(p, it->lid, sizeof it->lid);
        p = next_field(p, it->mid, sizeof it->mid);
        p = next_field(p, num, sizeof num);
        it->catsub = browse_read_int(num);
        p = next_field(p, it->author, sizeof it->author);
        p = next_field(p, it->text, sizeof it->text);
        next_field(p, it->title, sizeof it->title);
        it->kind = BROWSE_CART;
        sanitise_browse_item(it);
        it->icon = get_icon_for_item(it);
        // The label comes from the cached cart or label file for this lid; with neither, the item
        // has no label.
        it->label = create_label_from_cart_lid(it->lid);
    }
    fclose(f);
    *read_whole = whole;
    return 0;
}

int save_browse_list_to_file(browse_list *list, const char *path) {
    std::string text;
    for (int i = 0; i < list->count; i++) {
        const browse_item *it = &list->items[i];
        // Only carts are written; folders and the ".." entry are never saved.
        if (it->kind != BROWSE_CART) continue;
        // Every field is a bounded record field: a line never passes 1 KB.
        char line[1024];
        int n = snprintf(line, sizeof line, "|%-20s |%-20s |%-6d |%-16s |%-20s |%s\n", it->lid,
                         it->mid, it->catsub, it->author, it->text, it->title);
        // One line too long fails the whole save before anything is written.
        if (n < 0 || size_t(n) >= sizeof line) return 1;
        text.append(line, size_t(n));
    }
    return vull_save_file(path, text.data(), int64_t(text.size())) == 0 ? 0 : 1;
}

int save_browse_favourites() {
    char path[VULL_PATH_LEN];
    favourites_path(path, sizeof path);
    // The backup is tried only while favourites.txt holds unread data and has not yet been backed
    // up.
    if (favourites_unread && !favourites_backed_up && save_backup_of_unread_file(path) == 0)
        favourites_backed_up = true;
    // An unread file is replaced only after its backup exists; with no backup it is left as it is.
    bool kept = !favourites_unread || favourites_backed_up;
    if (!kept) vull_debugf("could not back up the unread favourites %s; not replaced\n", path);
    if (path[0] && kept && save_browse_list_to_file(&browse.list[LIST_FAV], path) == 0) {
        // After a save the file holds just this list, so later saves need no backup.
        favourites_unread = false;
        return 0;
    }
    // favourites.txt keeps what it held; the list in memory is still the new one.
    vull_debugf("could not write favourites: %s\n", path);
    show_message("** could not save favourites **", 1500);
    return 1;
}

void reload_favourites() {
    char path[VULL_PATH_LEN];
    favourites_path(path, sizeof path);
    clear_browse_list(&browse.list[LIST_FAV]);
    bool whole = false;
    bool read = path[0] && populate_browse_list_from_text_file(&browse.list[LIST_FAV], path,
                                                               &whole) == 0;
    // When reading fails but the file exists, its contents count as unread, so the first save
    // backs it up before replacing it.
    favourites_unread = read ? !whole : path[0] && vull_file_exists(path);
    favourites_backed_up = false;
    if (read && !whole)
        vull_debugf("favourites %s not read whole; backed up before a save replaces it\n", path);
}

// The board client fills lists 2-7 from their cached listing images.
void browse_load_cached_listing(browse_list *list);

void browse_init() {
    // Calling it again does nothing until browse_shutdown clears the flag.
    if (browse.initialised) return;
    browse.running_item = browse_item{};
    vull_debugf("browse_init\n");
    for (int i = 0; i < BROWSE_LISTS; i++) {
        browse_list *l = &browse.list[i];
        *l = browse_list{};
        vull_copy_text(l->title, list_defs[i].title, sizeof l->title);
        vull_copy_text(l->name, list_defs[i].name, sizeof l->name);
        vull_copy_text(l->request, list_defs[i].request, sizeof l->request);
        // Icons run on from a base icon, one per list.
        l->icon = (app.kiosk ? ICON_LISTS_KIOSK : ICON_LISTS) + i;
    }
    browse.initialised = 1;
    // Favourites load before the cached listings, so their items can be matched against the
    // favourites.
    reload_favourites();
    for (int i = LIST_NEW; i <= LIST_SEARCH; i++) browse_load_cached_listing(&browse.list[i]);
    // The search list keeps its cached results, but its request is emptied after they load.
    browse.list[LIST_SEARCH].request[0] = 0;
}

void browse_shutdown() {
    for (browse_list &l : browse.list) {
        clear_browse_list(&l);
        free(l.items);
        l.items = nullptr;
        l.capacity = 0;
    }
    vull_destroy_bitmap(browse.running_item.label);
    browse.running_item = browse_item{};
    browse.initialised = 0;
}

void browse_enter() {
    browse.exit_menu = 0;
    browse_list *local = &browse.list[LIST_LOCAL];
    populate_browse_list_from_directory(local, pstate.current_folder);
    // Keeps the cursor in [0, count - 1]; an empty list first gives -1, then 0.
    if (local->cursor >= local->count) local->cursor = local->count - 1;
    if (local->cursor < 0) local->cursor = 0;
    update_list_favourites(local);
    vull_debugf("browse_enter: %d items in /%s\n", local->count, pstate.current_folder);
}

void browse_update() {}

// ---- labels ----

vull_bitmap *create_label_from_any_cart(const char *path) {
    if (!path || !path[0]) return nullptr;
    if (ends_with(path, ".png")) return create_label_from_file(path);
    if (!vull_file_exists(path)) return nullptr;
    // A non-PNG cart is fully loaded; its label is copied because the cart, and the label it owns,
    // are destroyed next.
    zibo6_cart *cart = load_zibo6_cart_any_format(path);
    vull_bitmap *copy = cart ? browse_copy_label(cart->label) : nullptr;
    vull_destroy_zibo6_cart(cart);
    return copy;
}

vull_bitmap *browse_copy_label(const vull_bitmap *label) {
    if (!label) return nullptr;
    // The copy is 8 bits per pixel, one byte per pixel, so each row copies width bytes.
    vull_bitmap *copy = vull_create_bitmap(label->width, label->height, 8);
    if (copy)
        for (int y = 0; y < copy->height; y++)
            memcpy(copy->rows[y], label->rows[y], size_t(copy->width));
    return copy;
}

vull_bitmap *create_label_from_cart_lid(const char *lid) {
    char path[VULL_PATH_LEN];
    get_bbs_cart_filename(lid, path, sizeof path);
    // A cached cart image is tried first; the separate label file is the fallback.
    if (path[0] && vull_file_exists(path)) {
        vull_bitmap *b = create_label_from_file(path);
        if (b) return b;
    }
    get_bbs_label_filename(lid, path, sizeof path);
    if (!path[0] || !vull_file_exists(path)) return nullptr;
    vull_bitmap *img = vull_load_png_within(path, ZIBO6_SHEET_SIZE, ZIBO6_SHEET_SIZE);
    if (!img) return nullptr;
    vull_bitmap *label = nullptr;
    // Only a 32-bit image of exactly the sheet size is converted to colour indices; any other file
    // gives no label.
    if (img->width == ZIBO6_SHEET_SIZE && img->height == ZIBO6_SHEET_SIZE && img->bpp == 32) {
        label = vull_create_bitmap(ZIBO6_SHEET_SIZE, ZIBO6_SHEET_SIZE, 8);
        if (label) zibo6_convert_bitmap(img, label, cart_display_colours());
    }
    vull_destroy_bitmap(img);
    return label;
}

int save_bbs_cart_label(const browse_item *item) {
    if (!item->label) return 1;
    char path[VULL_PATH_LEN];
    get_bbs_label_filename(item->lid, path, sizeof path);
    if (!path[0]) return 1;
    // An existing label file is kept, not rewritten, and counts as success.
    if (vull_file_exists(path)) return 0;
    vull_bitmap *rgb = vull_create_bitmap(item->label->width, item->label->height, 32);
    if (!rgb) return 1;
    const vull_rgb *cols = cart_display_colours();
    for (int y = 0; y < rgb->height; y++)
        for (int x = 0; x < rgb->width; x++) {
            const vull_rgb &c = cols[item->label->rows[y][x]];
            // Each colour index becomes an opaque pixel: r = 255, g = 0, b = 77 gives 0xFFFF004D.
            vull_putpixel(rgb, x, y, 0xFF000000u | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b);
        }
    int r = vull_save_png(path, rgb);
    vull_destroy_bitmap(rgb);
    return r == 0 ? 0 : 1;
}

void extract_label_palette(browse_item *item) {
    // Worked out once per item; pal_set stops later calls.
    if (item->pal_set) return;
    item->pal_set = 1;
    for (int i = 0; i < 16; i++) item->pal[i] = uint8_t(i);
    if (!item->label) return;
    int used[256] = {};
    for (int y = 0; y < item->label->height; y++)
        for (int x = 0; x < item->label->width; x++) used[item->label->rows[y][x]]++;
    int base_use[16];
    for (int i = 0; i < 16; i++) base_use[i] = used[i];
    for (int i = 0; i < 16; i++) {
        // Each index from 128 to 143 that the label uses takes over the least-used of the base
        // slots that may be replaced.
        if (!used[128 + i]) continue;
        int least = -1;
        for (int c = 0; c < 16; c++) {
            // Slots 0, 1, 6 and 7 are never given an upper index.
            if (c == 0 || c == 1 || c == 6 || c == 7) continue;
            if (least < 0 || base_use[c] < base_use[least]) least = c;
        }
        item->pal[least] = uint8_t(128 + i);
        base_use[least] = 0x7FFFFFFF; // taken: counts as fully used
    }
}

void get_output_file_name_base(char *out, size_t out_size) {
    const char *title = get_embedded_cart_title();
    // With no embedded title the base is "ZIBO-6".
    vull_copy_text(out, title && title[0] ? title : "ZIBO-6", out_size);
    for (char *p = out; *p; p++) {
        unsigned char c = (unsigned char)*p;
        // Any byte other than a letter, digit, space, '-' or '_' becomes a space: "a/b:c" gives "a
        // b c".
        if (!isalnum(c) && c != ' ' && c != '-' && c != '_') *p = ' ';
    }
}
