/*
 * Turns FictionBook genre codes into names a listener reads, by looking each trimmed code up in a
 * fixed table that pairs a code with an English and a Russian name. The book's language picks the
 * column once for all codes. A code missing from the table is passed through in its trimmed form.
 * Names already produced are skipped, so each appears once in first-seen order, and the result is
 * one string joined by "; ". OneLine, from the chapter finder, does the trimming.
 */
#include "Fb2Genres.h"

#include <algorithm>
#include <iterator>

#include "BookLanguage.h"
#include "FindChapters.h"

namespace {

// One row of the table: the code as a book writes it, and its two display names. All three views
// point at string literals, so the constexpr table owns no memory and is read from any thread
// without setup.
struct Genre {
    // Compared byte for byte with the UTF-8 form of the trimmed code, so case matters: "SF_SPACE"
    // matches no row and is kept as written.
    std::string_view code;
    std::string_view english;
    // Stored as UTF-8 literals and turned into WideText by FromUtf8 each time the row is chosen.
    std::string_view russian;
};

// The FictionBook 2.1 genre list.
constexpr Genre kGenres[] = {
    {"sf_history", "Alternative history", "Альтернативная история"},
    {"sf_action", "Action science fiction", "Боевая фантастика"},
    {"sf_epic", "Epic science fiction", "Эпическая фантастика"},
    {"sf_heroic", "Heroic fantasy", "Героическая фантастика"},
    {"sf_detective", "Science fiction detective", "Детективная фантастика"},
    {"sf_cyberpunk", "Cyberpunk", "Киберпанк"},
    {"sf_space", "Space science fiction", "Космическая фантастика"},
    {"sf_social", "Social science fiction", "Социально-психологическая фантастика"},
    {"sf_horror", "Horror and mysticism", "Ужасы и мистика"},
    {"sf_humor", "Humorous science fiction", "Юмористическая фантастика"},
    {"sf_fantasy", "Fantasy", "Фэнтези"},
    {"sf", "Science fiction", "Научная фантастика"},
    {"det_classic", "Classic detective", "Классический детектив"},
    {"det_police", "Police procedural", "Полицейский детектив"},
    {"det_action", "Action", "Боевик"},
    {"det_irony", "Ironic detective", "Иронический детектив"},
    {"det_history", "Historical detective", "Исторический детектив"},
    {"det_espionage", "Espionage", "Шпионский детектив"},
    {"det_crime", "Crime", "Криминальный детектив"},
    {"det_political", "Political detective", "Политический детектив"},
    {"det_maniac", "Maniacs", "Маньяки"},
    {"det_hard", "Hard-boiled detective", "Крутой детектив"},
    {"thriller", "Thriller", "Триллер"},
    {"detective", "Detective", "Детектив"},
    {"prose_classic", "Classic prose", "Классическая проза"},
    {"prose_history", "Historical prose", "Историческая проза"},
    {"prose_contemporary", "Contemporary prose", "Современная проза"},
    {"prose_counter", "Counterculture", "Контркультура"},
    {"prose_rus_classic", "Russian classic prose", "Русская классическая проза"},
    {"prose_su_classics", "Soviet classic prose", "Советская классическая проза"},
    {"love_contemporary", "Contemporary romance", "Современные любовные романы"},
    {"love_history", "Historical romance", "Исторические любовные романы"},
    {"love_detective", "Romantic suspense", "Остросюжетные любовные романы"},
    {"love_short", "Short romance", "Короткие любовные романы"},
    {"love_erotica", "Erotica", "Эротика"},
    {"adv_western", "Western", "Вестерн"},
    {"adv_history", "Historical adventure", "Исторические приключения"},
    {"adv_indian", "Indian adventure", "Приключения про индейцев"},
    {"adv_maritime", "Sea adventure", "Морские приключения"},
    {"adv_geo", "Travel and geography", "Путешествия и география"},
    {"adv_animal", "Nature and animals", "Природа и животные"},
    {"adventure", "Adventure", "Приключения"},
    {"child_tale", "Fairy tales", "Сказки"},
    {"child_verse", "Children's verse", "Детские стихи"},
    {"child_prose", "Children's prose", "Детская проза"},
    {"child_sf", "Children's science fiction", "Детская фантастика"},
    {"child_det", "Children's adventure and detective", "Детские остросюжетные"},
    {"child_adv", "Children's adventure", "Детские приключения"},
    {"child_education", "Children's education", "Детская образовательная литература"},
    {"children", "Children's", "Детская литература"},
    {"poetry", "Poetry", "Поэзия"},
    {"dramaturgy", "Drama", "Драматургия"},
    {"antique_ant", "Ancient literature", "Античная литература"},
    {"antique_european", "European old literature", "Европейская старинная литература"},
    {"antique_russian", "Old Russian literature", "Древнерусская литература"},
    {"antique_east", "Old Eastern literature", "Древневосточная литература"},
    {"antique_myths", "Myths, legends, epics", "Мифы. Легенды. Эпос"},
    {"antique", "Old literature", "Старинная литература"},
    {"sci_history", "History", "История"},
    {"sci_psychology", "Psychology", "Психология"},
    {"sci_culture", "Cultural studies", "Культурология"},
    {"sci_religion", "Religious studies", "Религиоведение"},
    {"sci_philosophy", "Philosophy", "Философия"},
    {"sci_politics", "Politics", "Политика"},
    {"sci_business", "Business", "Деловая литература"},
    {"sci_juris", "Law", "Юриспруденция"},
    {"sci_linguistic", "Linguistics", "Языкознание"},
    {"sci_medicine", "Medicine", "Медицина"},
    {"sci_phys", "Physics", "Физика"},
    {"sci_math", "Mathematics", "Математика"},
    {"sci_chem", "Chemistry", "Химия"},
    {"sci_biology", "Biology", "Биология"},
    {"sci_tech", "Technology", "Технические науки"},
    {"science", "Science", "Научная литература"},
    {"comp_www", "Internet", "Интернет"},
    {"comp_programming", "Programming", "Программирование"},
    {"comp_hard", "Computer hardware", "Компьютерное железо"},
    {"comp_soft", "Software", "Программы"},
    {"comp_db", "Databases", "Базы данных"},
    {"comp_osnet", "Operating systems and networks", "ОС и сети"},
    {"computers", "Computers", "Компьютерная литература"},
    {"ref_encyc", "Encyclopedias", "Энциклопедии"},
    {"ref_dict", "Dictionaries", "Словари"},
    {"ref_ref", "Reference", "Справочники"},
    {"ref_guide", "Guides", "Руководства"},
    {"reference", "Reference literature", "Справочная литература"},
    {"nonf_biography", "Biography and memoirs", "Биографии и мемуары"},
    {"nonf_publicism", "Essays", "Публицистика"},
    {"nonf_criticism", "Criticism", "Критика"},
    {"design", "Art and design", "Искусство и дизайн"},
    {"nonfiction", "Nonfiction", "Документальная литература"},
    {"religion_rel", "Religion", "Религия"},
    {"religion_esoterics", "Esoterics", "Эзотерика"},
    {"religion_self", "Self-improvement", "Самосовершенствование"},
    {"religion", "Religious literature", "Религиозная литература"},
    {"humor_anecdote", "Jokes", "Анекдоты"},
    {"humor_prose", "Humorous prose", "Юмористическая проза"},
    {"humor_verse", "Humorous verse", "Юмористические стихи"},
    {"humor", "Humor", "Юмор"},
    {"home_cooking", "Cooking", "Кулинария"},
    {"home_pets", "Pets", "Домашние животные"},
    {"home_crafts", "Hobbies and crafts", "Хобби и ремёсла"},
    {"home_entertain", "Entertainment", "Развлечения"},
    {"home_health", "Health", "Здоровье"},
    {"home_garden", "Garden", "Сад и огород"},
    {"home_diy", "Do it yourself", "Сделай сам"},
    {"home_sport", "Sports", "Спорт"},
    {"home_sex", "Sex and family", "Эротика, секс"},
    {"home", "Home and family", "Дом и семья"},
};

} // namespace

WideText Fb2GenreNames(const std::vector<WideText>& codes, std::string_view language)
{
    // Only a primary language equal to "ru" selects the Russian names; any other result selects
    // English.
    const bool russian = PrimaryLanguage(language) == "ru";
    // Distinct names in the order their codes came, checked by a linear search before each append.
    std::vector<WideText> names;
    for (const WideText& written : codes) {
        // OneLine drops blanks and control characters at both ends and turns inner runs into one
        // space, so " sf\n" becomes "sf". A code made only of blanks becomes empty and is skipped.
        const WideText code = OneLine(written);
        if (code.empty()) continue;
        // The table holds UTF-8 views, so the code is converted once here rather than converting
        // every row for the comparison.
        const std::string key = ToUtf8(code);
        // Linear scan of the table; the first row whose code equals the key is used.
        const auto found = std::find_if(std::begin(kGenres), std::end(kGenres),
                                        [&key](const Genre& genre) { return genre.code == key; });
        // An unknown code yields its trimmed text, not the text as originally written, so "
        // my_genre " is listed as "my_genre".
        const WideText name =
            found == std::end(kGenres) ? code : FromUtf8(std::string(russian ? found->russian : found->english));
        // Duplicates are judged by the resulting name, not by the code. For example, "sf" and " sf
        // " both give "Science fiction", which is listed once. An unknown code whose text equals a
        // translated name also collapses into it.
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    WideText joined;
    // The separator goes only between names, so {"Fantasy", "Cyberpunk"} gives "Fantasy;
    // Cyberpunk". A single name gets no separator, and no usable codes give an empty string.
    for (const WideText& name : names) joined += (joined.empty() ? u"" : u"; ") + name;
    return joined;
}
