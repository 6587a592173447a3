#pragma once

// What the game's ranking client and boxvault-rankd must agree on byte for byte: the five request paths,
// the form field names, the store name the game sends and the elements of the XML answers. The submit key
// (SubmitKey.h beside this file) is the last part of the contract. Both sides build from this one library,
// so a change to the wire is made here once and the tests of both sides see it.
class RankingWire {
  public:
    // Request paths, appended to the server base.
    static constexpr const char* kPathLogin = "/zembrio/login.php";
    static constexpr const char* kPathRegister = "/zembrio/register.php";
    static constexpr const char* kPathTop = "/zembrio/kvs_top100_2_0.php";
    static constexpr const char* kPathAround = "/zembrio/kvs_my_top100_2_0.php";
    static constexpr const char* kPathSubmit = "/zembrio/kvs_score_2_1.php";

    // Form fields of the request bodies (application/x-www-form-urlencoded).
    static constexpr const char* kFieldUuid = "uuid";
    static constexpr const char* kFieldPassword = "password";
    static constexpr const char* kFieldName = "name";
    static constexpr const char* kFieldStore = "kvs";
    static constexpr const char* kFieldMode = "mode";
    static constexpr const char* kFieldReverse = "reverse";
    static constexpr const char* kFieldScore = "score";
    static constexpr const char* kFieldKey = "point";
    // The reverse field's only value the game sends; without the field the board sorts lower-first.
    static constexpr const char* kReverseOn = "1";

    // The product's store name, sent in kFieldStore.
    static constexpr const char* kStoreName = "Quindlemark";

    // Answer elements. Login and registration: <data><name>…</name></data> and <data><power>…</power></data>.
    static constexpr const char* kElementData = "data";
    static constexpr const char* kElementName = "name";
    static constexpr const char* kElementPower = "power";
    // Lists: one <item> per row with <rank>, <name> and <score> (score last: the client takes the row when
    // it reads the score) and, in the requester's own row, <me> with the row's position in the answer.
    static constexpr const char* kElementItem = "item";
    static constexpr const char* kElementRank = "rank";
    static constexpr const char* kElementScore = "score";
    static constexpr const char* kElementMe = "me";
    // Rows of one list answer; the client reads no more.
    static constexpr int kListRows = 100;
};
