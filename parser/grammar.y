/* Grammar of the model and query language. Every construct becomes a series of builder calls; the
   grammar itself keeps no model data. */

%code requires {
#include "parser/token.h"
typedef ZOLT::parser_location_t YYLTYPE;
#define YYLTYPE_IS_DECLARED 1
}

%{
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "model/kind.h"
#include "parser/builder.h"
#include "parser/parser.h"
#include "parser/scanner.h"

// The stacks never grow: a parse that needs 200 entries runs out of memory.
#define YYINITDEPTH 200
#define YYMAXDEPTH 200

// The parser's own messages reach the builder as message keys.
#define YY_(msg) ZOLT::translateParserMessage(msg)

// A reduced symbol spans its first to its last symbol; an empty one sits at the end of the symbol before.
#define YYLLOC_DEFAULT(Current, Rhs, N)                                                                  \
    do {                                                                                                 \
        if (N) {                                                                                         \
            (Current).start = YYRHSLOC(Rhs, 1).start;                                                    \
            (Current).end = YYRHSLOC(Rhs, N).end;                                                        \
        } else {                                                                                         \
            (Current).start = (Current).end = YYRHSLOC(Rhs, 0).end;                                      \
        }                                                                                                \
    } while (0)

#define YYLOCATION_PRINT(File, Loc) 0

int yylex(void);
static void yyerror(const char* message);

namespace {

ZOLT::ParserBuilder& builder() { return *ZOLT::scannerState.builder; }

// Type errors of one builder operation are recorded and the action goes on; an expression too deep to walk
// ends the parse as a full parser stack does; anything else leaves the parse.
#define BUILD(from, to, call)                                                                            \
    do {                                                                                                 \
        builder().setPosition((from).start, (to).end);                                                   \
        try {                                                                                            \
            builder().call;                                                                              \
        } catch (const ZOLT::TypeException& typeError_) {                                                \
            builder().handleError(typeError_);                                                           \
        } catch (const ZOLT::ExpressionTooDeep& deep_) {                                                 \
            builder().setPosition(deep_.position.start, deep_.position.end);                             \
            builder().handleError(ZOLT::TypeException(YY_("memory exhausted")));                         \
            YYABORT;                                                                                     \
        }                                                                                                \
    } while (0)

// Array dimensions of the current declarator given by a type whose type still lies on the builder's type
// stack above the element type.
int32_t typeDimensionCount = 0;

// Source location name of the last complete transition of the current list; short transitions, which
// begin with an arrow, start there.
char lastTransitionSource[ZOLT::MAX_TOKEN_TEXT + 1];

void rememberSource(const char* name) {
    size_t n = strnlen(name, ZOLT::MAX_TOKEN_TEXT);
    std::memcpy(lastTransitionSource, name, n);
    lastTransitionSource[n] = '\0';
}

const std::string noText;

} // namespace
%}

%define api.value.type {ZOLT::token_value_t}
%define parse.error custom
%locations
/* Resolved by shifting: the dangling else; '[' after the letters A and E where a path formula may begin
   (A[ starts an until form, E[ an expectation query, so A and E cannot be indexed there). */
%expect 3

%token T_ASSIGNMENT T_ASSPLUS T_ASSMINUS T_ASSMULT T_ASSDIV T_ASSMOD T_ASSOR T_ASSAND T_ASSXOR
       T_ASSLSHIFT T_ASSRSHIFT T_EXCLAM T_INCREMENT T_DECREMENT T_POWOP T_MULT T_DIV T_MOD T_PLUS
       T_MINUS T_OR T_XOR T_LSHIFT T_RSHIFT T_BOOL_AND T_BOOL_OR T_KW_AND T_KW_OR T_KW_XOR
       T_KW_IMPLY T_KW_NOT T_SUP T_INF T_ABS T_FABS T_FMOD T_FMA T_FMAX T_FMIN T_FDIM T_EXP T_EXP2
       T_EXPM1 T_LN T_LOG T_LOG10 T_LOG2 T_LOG1P T_POW T_SQRT T_CBRT T_HYPOT T_SIN T_COS T_TAN
       T_ASIN T_ACOS T_ATAN T_ATAN2 T_SINH T_COSH T_TANH T_ASINH T_ACOSH T_ATANH T_ERF T_ERFC
       T_TGAMMA T_LGAMMA T_CEIL T_FLOOR T_TRUNC T_ROUND T_FINT T_LDEXP T_ILOGB T_LOGB T_NEXTAFTER
       T_NEXTTOWARD T_COPYSIGN T_FPCLASSIFY T_ISFINITE T_ISINF T_ISNAN T_ISNORMAL T_SIGNBIT
       T_ISUNORDERED T_RANDOM T_RANDOM_ARCSINE T_RANDOM_BETA T_RANDOM_GAMMA T_RANDOM_NORMAL
       T_RANDOM_POISSON T_RANDOM_TRI T_RANDOM_WEIBULL T_FORALL T_EXISTS T_FOREACH T_SUM T_LT T_LEQ
       T_EQ T_NEQ T_GEQ T_GT T_FOR T_WHILE T_DO T_BREAK T_CONTINUE T_SWITCH T_IF T_ELSE T_CASE
       T_DEFAULT T_RETURN T_ASSERT T_PRIORITY T_TYPEDEF T_STRUCT T_CONST T_OLDCONST T_URGENT
       T_BROADCAST T_TRUE T_FALSE T_META T_SYSTEM T_PROCESS T_STATE T_BRANCHPOINT T_COMMIT T_INIT
       T_TRANS T_SELECT T_GUARD T_SYNC T_ASSIGN T_PROBABILITY T_BEFORE T_AFTER T_PROGRESS T_ARROW
       T_UNCONTROL_ARROW T_IO T_QUERY T_DEADLOCK T_EF T_EG T_AF T_AG T_LEADSTO T_RESULTSET T_EF_PLUS
       T_AG_PLUS T_EF_MULT T_AG_MULT T_SCENARIO T_CONTROL T_CONTROL_T T_SIMULATION T_MINEXP T_MAXEXP
       T_MINPR T_MAXPR T_STRATEGY T_LOAD_STRAT T_SAVE_STRAT T_SUBJECT T_IMITATE T_SIMULATE T_GANTT
       T_PMAX T_PROBA T_DIAMOND T_BOX T_HASH T_ERROR T_ID T_TYPENAME T_NAT T_FLOATING T_POS_NEG_MAX
       T_IMPORT T_CHARARR T_LOCATION T_BOOL T_INT T_CHAN T_CLOCK T_VOID T_SCALAR T_DOUBLE T_STRING
       T_NEW T_NEW_DECLARATION T_NEW_LOCAL_DECL T_NEW_INST T_NEW_SYSTEM T_NEW_PARAMETERS
       T_NEW_INVARIANT T_NEW_GUARD T_NEW_SYNC T_NEW_ASSIGN T_NEW_SELECT T_EXPONENTIALRATE T_OLD
       T_OLD_DECLARATION T_OLD_LOCAL_DECL T_OLD_INST T_OLD_PARAMETERS T_OLD_INVARIANT T_OLD_GUARD
       T_OLD_ASSIGN T_PROPERTY T_EXPRESSION T_EXPRESSION_LIST T_XTA_PROCESS T_INSTANCELINE T_MESSAGE
       T_UPDATE T_CONDITION T_MITL_AND T_MITL_OR T_MITL_NEXT T_DYNAMIC T_HYBRID T_SPAWN T_EXIT
       T_NUMOF
       'A' 'M' 'U' 'W' 'R' '?' ':' '&' T_MIN T_MAX UOPERATOR
       '(' ')' '[' ']' '.' '\'' ';' ',' '{' '}' 'E' '\n'

%precedence T_FORALL T_EXISTS T_SUM
%right T_ASSIGNMENT T_ASSPLUS T_ASSMINUS T_ASSMULT T_ASSDIV T_ASSMOD T_ASSOR T_ASSAND T_ASSXOR
       T_ASSLSHIFT T_ASSRSHIFT '?' ':'
%left T_BOOL_OR T_KW_OR T_KW_XOR T_KW_IMPLY
%left T_BOOL_AND T_KW_AND
%left T_OR
%left T_XOR
%left '&'
%left T_EQ T_NEQ
%left T_LT T_LEQ T_GEQ T_GT
%left T_MIN T_MAX
%left T_LSHIFT T_RSHIFT
%left T_PLUS T_MINUS
%left T_MULT T_DIV T_MOD
%left T_POWOP
%precedence UOPERATOR
%left '(' '[' '.' '\''
%right T_INCREMENT T_DECREMENT

%type <string> Id NonTypeId
%type <number> NonEmptyExpressionList ExpressionList PathType CmpGLE ExpQuantifier ExpPrQuantifier
%type <number> ArgList AssignOp UnaryOp BuiltinFunction1 BuiltinFunction2 BuiltinFunction3
%type <number> OptionalInstanceParameterList ParameterList FieldDeclList FieldDecl FieldDeclIdList FieldInitList VarInit TypePrefix

%start Kavrel

%%

Kavrel
    : T_NEW XTA { BUILD(@2, @2, done()); }
    | T_NEW_DECLARATION Declarations
    | T_NEW_LOCAL_DECL ProcLocalDeclList
    | T_NEW_INST Declarations
    | T_NEW_SYSTEM XTA
    | T_NEW_PARAMETERS ParameterList
    | T_NEW_INVARIANT Expression
    | T_NEW_SELECT SelectList
    | T_NEW_SYNC SyncExpr
    | T_NEW_GUARD Expression { BUILD(@2, @2, procGuard()); }
    | T_NEW_ASSIGN ExprList { BUILD(@2, @2, procUpdate()); }
    | T_PROBABILITY Expression { BUILD(@2, @2, procProb()); }
    | T_OLD OldXTA { BUILD(@2, @2, done()); }
    | T_OLD_DECLARATION OldDeclaration
    | T_OLD_LOCAL_DECL OldVarDeclList
    | T_OLD_INST Instantiations
    | T_OLD_PARAMETERS OldProcParamList
    | T_OLD_INVARIANT OldInvariant
    | T_OLD_GUARD OldGuardList { BUILD(@2, @2, procGuard()); }
    | T_OLD_ASSIGN ExprList { BUILD(@2, @2, procUpdate()); }
    | T_PROPERTY PropertyList
    | T_EXPRESSION Expression
    | T_EXPRESSION_LIST ExprList
    | T_XTA_PROCESS ProcDecl
    | T_EXPONENTIALRATE ExpRate
    | T_UPDATE ExprList { BUILD(@2, @2, procLscUpdate()); }
    | T_CONDITION Expression { BUILD(@2, @2, procCondition()); }
    | T_INSTANCELINE InstanceLineExpression
    | T_MESSAGE MessExpr
    ;

/* Scenario chart labels: an instance line names a process, possibly with arguments; a message label is
   one expression. */

InstanceLineExpression
    : NonTypeId { BUILD(@1, @1, instanceName($1, false)); }
    | NonTypeId '(' { BUILD(@1, @1, instanceNameBegin($1)); } ArgList ')'
        { BUILD(@1, @5, instancNameEnd($1, $4)); }
    ;

MessExpr
    : Expression { BUILD(@1, @1, procMessage(0)); }
    | Expression error { BUILD(@1, @1, procMessage(0)); }
    ;

/* Query texts: one property per line. Query blocks: one property between braces. */

PropertyList
    : PropertyList2 Property
    ;

PropertyList2
    : %empty
    | PropertyList2 Property '\n'
    ;

QueryList
    : %empty
    | QueryList Query
    ;

Query
    : T_QUERY '{' Property '}'
    | T_QUERY '{' error '}'
    ;

Property
    : %empty
    | StrategyAssignment
    | PropertyExpr
    | SupPrefix NonEmptyExpressionList Subjection {
        BUILD(@1, @2, exprNary(ZOLT::LIST, $2));
        BUILD(@1, @2, exprBinary(ZOLT::SUP_VAR));
        BUILD(@1, @2, property());
    }
    | InfPrefix NonEmptyExpressionList Subjection {
        BUILD(@1, @2, exprNary(ZOLT::LIST, $2));
        BUILD(@1, @2, exprBinary(ZOLT::INF_VAR));
        BUILD(@1, @2, property());
    }
    ;

SupPrefix
    : T_SUP ':' { BUILD(@1, @2, exprTrue()); }
    | T_SUP '{' Expression '}' ':'
    ;

InfPrefix
    : T_INF ':' { BUILD(@1, @2, exprTrue()); }
    | T_INF '{' Expression '}' ':'
    ;

StrategyAssignment
    : T_STRATEGY Id T_ASSIGNMENT AssignablePropperty { BUILD(@1, @3, strategyDeclaration($2)); }
    ;

/* Path formulas. */

PropertyExpr
    : SubProperty Subjection { BUILD(@1, @1, property()); }
    | T_PROBA SMCBounds '(' PathType Expression ')' CmpGLE T_FLOATING Subjection {
        BUILD(@1, @9, exprProbaQualitative(static_cast<ZOLT::kind_t>($4), static_cast<ZOLT::kind_t>($7),
                                           $<floating>8));
        BUILD(@1, @9, property());
    }
    | T_PROBA SMCBounds '(' PathType Expression ')' Subjection {
        BUILD(@6, @6, exprTrue());
        BUILD(@1, @7, exprProbaQuantitative(static_cast<ZOLT::kind_t>($4)));
        BUILD(@1, @7, property());
    }
    | T_PROBA SMCBounds '(' Expression 'U' Expression ')' Subjection {
        BUILD(@1, @8, exprProbaQuantitative(ZOLT::DIAMOND));
        BUILD(@1, @8, property());
    }
    | T_PROBA SMCBounds '(' PathType Expression ')' T_GEQ T_PROBA SMCBounds '(' PathType Expression ')'
      Subjection {
        BUILD(@1, @14, exprProbaCompare(static_cast<ZOLT::kind_t>($4), static_cast<ZOLT::kind_t>($11)));
        BUILD(@1, @14, property());
    }
    | T_PROBA SMCBounds '(' PathType Expression ')' T_SUBJECT SubjectionList T_GEQ T_PROBA SMCBounds '('
      PathType Expression ')' Subjection {
        BUILD(@1, @16, exprProbaCompare(static_cast<ZOLT::kind_t>($4), static_cast<ZOLT::kind_t>($13)));
        BUILD(@1, @16, property());
    }
    | T_SIMULATE SMCBounds '{' NonEmptyExpressionList '}' Subjection {
        BUILD(@1, @6, exprSimulate($4, false, 0));
        BUILD(@1, @6, property());
    }
    | T_SIMULATE SMCBounds '{' NonEmptyExpressionList '}' ':' Expression Subjection {
        BUILD(@1, @8, exprSimulate($4, true, 0));
        BUILD(@1, @8, property());
    }
    | T_SIMULATE SMCBounds '{' NonEmptyExpressionList '}' ':' T_NAT ':' Expression Subjection {
        BUILD(@1, @10, exprSimulate($4, true, $<number>7));
        BUILD(@1, @10, property());
    }
    | 'E' SMCBounds '(' Id ':' Expression ')' Subjection {
        BUILD(@1, @8, exprProbaExpected($4));
        BUILD(@1, @8, property());
    }
    | T_PROBA Expression Subjection {
        BUILD(@1, @3, exprMitlUntil());
        BUILD(@1, @3, property());
    }
    | T_SCENARIO ':' NonTypeId {
        BUILD(@1, @3, scenario($3));
        BUILD(@1, @3, exprScenario($3));
        BUILD(@1, @3, property());
    }
    | T_SAVE_STRAT '(' Expression ',' Id ')' {
        BUILD(@1, @6, subjection($5));
        BUILD(@1, @3, exprSaveStrategy());
        BUILD(@1, @6, property());
    }
    | AssignablePropperty
    ;

SubProperty
    : T_EF Expression { BUILD(@1, @2, exprUnary(ZOLT::EF)); }
    | T_EG Expression { BUILD(@1, @2, exprUnary(ZOLT::EG)); }
    | T_AF Expression { BUILD(@1, @2, exprUnary(ZOLT::AF)); }
    | T_AG Expression { BUILD(@1, @2, exprUnary(ZOLT::AG)); }
    | T_AG T_AF Expression {
        BUILD(@2, @3, exprUnary(ZOLT::AF));
        BUILD(@1, @3, exprUnary(ZOLT::AG));
    }
    | T_AG '(' Expression BoolOrKWAnd T_AF Expression ')' {
        BUILD(@5, @6, exprUnary(ZOLT::AF));
        BUILD(@3, @6, exprBinary(ZOLT::AND));
        BUILD(@1, @7, exprUnary(ZOLT::AG));
    }
    | Expression T_LEADSTO Expression { BUILD(@1, @3, exprBinary(ZOLT::LEADS_TO)); }
    | 'A' '[' Expression 'U' Expression ']' { BUILD(@1, @6, exprBinary(ZOLT::A_UNTIL)); }
    | 'A' '[' Expression 'W' Expression ']' { BUILD(@1, @6, exprBinary(ZOLT::A_WEAKUNTIL)); }
    ;

BoolOrKWAnd
    : T_KW_AND
    | T_BOOL_AND
    ;

SMCBounds
    : '[' BoundType ']' { BUILD(@1, @1, exprNar(-1)); }
    | '[' BoundType ';' T_NAT ']' { BUILD(@1, @3, exprNar($<number>4)); }
    ;

BoundType
    : T_HASH T_LEQ { BUILD(@1, @2, exprNar(0)); } Expression
    | T_LEQ { BUILD(@1, @1, exprNar(1)); } Expression
    | Expression T_LEQ Expression
    ;

PathType
    : T_BOX { $$ = ZOLT::BOX; }
    | T_DIAMOND { $$ = ZOLT::DIAMOND; }
    ;

CmpGLE
    : T_GEQ { $$ = ZOLT::GE; }
    | T_LEQ { $$ = ZOLT::LE; }
    ;

/* Synthesis, optimisation and strategy loading; also the right side of a strategy assignment. */

AssignablePropperty
    : T_CONTROL ':' SubProperty Subjection {
        BUILD(@1, @3, exprUnary(ZOLT::CONTROL));
        BUILD(@1, @3, property());
    }
    | T_EF T_CONTROL ':' SubProperty Subjection {
        BUILD(@1, @4, exprUnary(ZOLT::EF_CONTROL));
        BUILD(@1, @4, property());
    }
    | BracketExprList T_CONTROL ':' SubProperty Subjection {
        BUILD(@1, @4, exprBinary(ZOLT::PO_CONTROL));
        BUILD(@1, @4, property());
    }
    | T_CONTROL_T T_MULT '(' Expression ',' Expression ')' ':' SubProperty {
        BUILD(@1, @9, exprTernary(ZOLT::CONTROL_TOPT_DEF2, false));
        BUILD(@1, @9, property());
    }
    | T_CONTROL_T T_MULT '(' Expression ')' ':' SubProperty {
        BUILD(@1, @7, exprBinary(ZOLT::CONTROL_TOPT_DEF1));
        BUILD(@1, @7, property());
    }
    | T_CONTROL_T T_MULT ':' SubProperty {
        BUILD(@1, @4, exprUnary(ZOLT::CONTROL_TOPT));
        BUILD(@1, @4, property());
    }
    | ExpQuantifier '(' Expression ')' '[' BoundType ']' Features ':' PathType Expression Subjection Imitation {
        BUILD(@1, @12, exprMinMaxExp(static_cast<ZOLT::kind_t>($1), 1, static_cast<ZOLT::kind_t>($10)));
        BUILD(@1, @12, property());
    }
    | ExpQuantifier '[' BoundType ']' Features ':' PathType Expression Subjection Imitation {
        BUILD(@1, @8, exprMinMaxExp(static_cast<ZOLT::kind_t>($1), 0, static_cast<ZOLT::kind_t>($7)));
        BUILD(@1, @9, property());
    }
    | ExpPrQuantifier '[' BoundType ']' Features ':' PathType Expression Subjection Imitation {
        BUILD(@1, @8, exprMinMaxExp(static_cast<ZOLT::kind_t>($1), 2, static_cast<ZOLT::kind_t>($7)));
        BUILD(@1, @9, property());
    }
    | T_LOAD_STRAT Features '(' Expression ')' {
        BUILD(@1, @5, exprLoadStrategy());
        BUILD(@1, @5, property());
    }
    ;

Features
    : %empty {
        BUILD(@$, @$, exprTrue());
        BUILD(@$, @$, exprTrue());
    }
    | BracketExprList T_ARROW BracketExprList
    ;

BracketExprList
    : '{' ExpressionList '}' { BUILD(@1, @3, exprNary(ZOLT::LIST, $2)); }
    ;

ExpQuantifier
    : T_MINEXP { $$ = ZOLT::MIN_EXP; }
    | T_MAXEXP { $$ = ZOLT::MAX_EXP; }
    ;

ExpPrQuantifier
    : T_MINPR { $$ = ZOLT::MIN_EXP; }
    | T_MAXPR { $$ = ZOLT::MAX_EXP; }
    ;

Subjection
    : %empty
    | T_SUBJECT SubjectionList
    ;

SubjectionList
    : Id { BUILD(@1, @1, subjection($1)); }
    ;

Imitation
    : %empty
    | T_IMITATE Id { BUILD(@1, @2, imitation($2)); }
    ;

NonEmptyExpressionList
    : Expression { $$ = 1; }
    | NonEmptyExpressionList ',' Expression { $$ = $1 + 1; }
    ;

ExpressionList
    : %empty { $$ = 0; }
    | NonEmptyExpressionList
    ;

/* Whole models and the system part. */

XTA
    : Declarations System QueryList
    ;

OldXTA
    : OldDeclaration Instantiations System
    ;

System
    : SysDecl Progress GanttDecl
    ;

SysDecl
    : T_SYSTEM ProcessList ';' { BUILD(@1, @1, processListEnd()); }
    | T_SYSTEM error ';' { BUILD(@1, @1, processListEnd()); }
    ;

ProcessList
    : NonTypeId { BUILD(@1, @1, process($1)); }
    | ProcessList ',' NonTypeId { BUILD(@3, @3, process($3)); }
    | ProcessList ProcLessThan NonTypeId { BUILD(@3, @3, process($3)); }
    ;

ProcLessThan
    : T_LT { BUILD(@1, @1, incProcPriority()); }
    ;

Instantiations
    : %empty
    | Instantiations Instantiation
    | error ';'
    ;

Instantiation
    : NonTypeId OptionalInstanceParameterList T_ASSIGNMENT NonTypeId '('
        { BUILD(@1, @4, instantiationBegin($1, $2, $4)); }
      ArgList ')' ';' { BUILD(@1, @9, instantiationEnd($1, $2, $4, $7)); }
    ;

OptionalInstanceParameterList
    : %empty { $$ = 0; }
    | '(' ')' { $$ = 0; }
    | '(' ParameterList ')' { $$ = $2; }
    ;

PriorityDecl
    : T_CHAN T_PRIORITY ChannelList ';'
    | T_CHAN T_PRIORITY error ';'
    ;

ChannelList
    : ChanElement { BUILD(@1, @1, beginChanPriority()); }
    | ChannelList ',' ChanElement { BUILD(@1, @3, addChanPriority(',')); }
    | ChannelList T_LT ChanElement { BUILD(@1, @3, addChanPriority('<')); }
    ;

ChanElement
    : ChanExpression
    | T_DEFAULT { BUILD(@1, @1, defaultChanPriority()); }
    ;

ChanExpression
    : NonTypeId { BUILD(@1, @1, exprId($1)); }
    | ChanExpression '[' Expression ']' { BUILD(@1, @4, exprArray()); }
    ;

Progress
    : %empty
    | T_PROGRESS '{' ProgressMeasureList '}'
    ;

ProgressMeasureList
    : %empty
    | ProgressMeasureList Expression ':' Expression ';' { BUILD(@2, @4, declProgress(true)); }
    | ProgressMeasureList Expression ';' { BUILD(@2, @2, declProgress(false)); }
    ;

GanttDecl
    : %empty
    | T_GANTT '{' GanttDef '}'
    ;

GanttDef
    : %empty
    | GanttDef NonTypeId { BUILD(@2, @2, ganttDeclStart($2)); } GanttArgs ':' GanttExprList ';'
        { BUILD(@2, @6, ganttDeclEnd()); }
    ;

GanttArgs
    : %empty
    | '(' GanttDeclSelect ')'
    ;

GanttDeclSelect
    : Id ':' Type { BUILD(@1, @3, ganttDeclSelect($1)); }
    | GanttDeclSelect ',' Id ':' Type { BUILD(@3, @5, ganttDeclSelect($3)); }
    ;

GanttExprList
    : GanttExpr
    | GanttExprList ',' GanttExpr
    ;

GanttExpr
    : Expression T_ARROW Expression { BUILD(@1, @3, ganttStart()); BUILD(@1, @3, ganttEntryEnd()); }
    | T_FOR { BUILD(@1, @1, ganttStart()); } '(' GanttEntrySelect ')' Expression T_ARROW Expression
        { BUILD(@1, @8, ganttEntryEnd()); }
    ;

GanttEntrySelect
    : Id ':' Type { BUILD(@1, @3, ganttEntrySelect($1)); }
    | GanttEntrySelect ',' Id ':' Type { BUILD(@3, @5, ganttEntrySelect($3)); }
    ;

/* Templates of the new syntax. */

ProcDecl
    : T_PROCESS Id OptionalParameterList '{' { BUILD(@1, @4, lscProcBegin($2, true, noText, noText)); }
      ProcBody '}' { BUILD(@6, @7, procEnd()); }
    ;

ProcBody
    : ProcLocalDeclList States LocFlags Init Transitions
    | ProcLocalDeclList States Branchpoints LocFlags Init Transitions
    | %empty
    ;

States
    : T_STATE StateDeclList ';'
    | T_STATE error ';'
    ;

StateDeclList
    : StateDecl
    | StateDeclList ',' StateDecl
    ;

StateDecl
    : NonTypeId { BUILD(@1, @1, procState($1, false, false)); }
    | NonTypeId '{' ';' ExpRate '}' { BUILD(@1, @5, procState($1, false, true)); }
    | NonTypeId '{' Expression '}' { BUILD(@1, @4, procState($1, true, false)); }
    | NonTypeId '{' Expression ';' ExpRate '}' { BUILD(@1, @6, procState($1, true, true)); }
    | NonTypeId '{' error '}' { BUILD(@1, @4, procState($1, false, false)); }
    ;

ExpRate
    : Expression
    | Expression ':' Expression { BUILD(@1, @3, exprBinary(ZOLT::FRACTION)); }
    ;

Branchpoints
    : T_BRANCHPOINT BranchpointDeclList ';'
    | T_BRANCHPOINT error ';'
    ;

BranchpointDeclList
    : BranchpointDecl
    | BranchpointDeclList ',' BranchpointDecl
    ;

BranchpointDecl
    : NonTypeId { BUILD(@1, @1, procBranchpoint($1)); }
    ;

LocFlags
    : %empty
    | LocFlags Commit
    | LocFlags Urgent
    ;

Commit
    : T_COMMIT CStateList ';'
    | T_COMMIT error ';'
    ;

Urgent
    : T_URGENT UStateList ';'
    | T_URGENT error ';'
    ;

CStateList
    : NonTypeId { BUILD(@1, @1, procStateCommit($1)); }
    | CStateList ',' NonTypeId { BUILD(@1, @3, procStateCommit($3)); }
    ;

UStateList
    : NonTypeId { BUILD(@1, @1, procStateUrgent($1)); }
    | UStateList ',' NonTypeId { BUILD(@1, @3, procStateUrgent($3)); }
    ;

Init
    : T_INIT NonTypeId ';' { BUILD(@1, @3, procStateInit($2)); }
    | error ';'
    ;

Transitions
    : %empty
    | T_TRANS TransitionList ';'
    | T_TRANS error ';'
    ;

TransitionList
    : Transition
    | TransitionList ',' TransitionOpt
    ;

Transition
    : NonTypeId T_ARROW NonTypeId '{' { BUILD(@1, @3, procEdgeBegin($1, $3, true, "")); }
      Select Guard Sync Assign Probability '}'
        { rememberSource($1); BUILD(@1, @9, procEdgeEnd($1, $3)); }
    | NonTypeId T_UNCONTROL_ARROW NonTypeId '{' { BUILD(@1, @3, procEdgeBegin($1, $3, false, "")); }
      Select Guard Sync Assign Probability '}'
        { rememberSource($1); BUILD(@1, @9, procEdgeEnd($1, $3)); }
    ;

TransitionOpt
    : T_ARROW NonTypeId '{' { BUILD(@1, @2, procEdgeBegin(lastTransitionSource, $2, true, "")); }
      Select Guard Sync Assign '}' { BUILD(@1, @7, procEdgeEnd(lastTransitionSource, $2)); }
    | T_UNCONTROL_ARROW NonTypeId '{' { BUILD(@1, @2, procEdgeBegin(lastTransitionSource, $2, false, "")); }
      Select Guard Sync Assign '}' { BUILD(@1, @7, procEdgeEnd(lastTransitionSource, $2)); }
    | Transition
    ;

Select
    : %empty
    | T_SELECT SelectList ';'
    ;

SelectList
    : Id ':' Type { BUILD(@1, @3, procSelect($1)); }
    | SelectList ',' Id ':' Type { BUILD(@3, @5, procSelect($3)); }
    ;

Guard
    : %empty
    | T_GUARD Expression ';' { BUILD(@2, @2, procGuard()); }
    | T_GUARD Expression error ';' { BUILD(@2, @3, procGuard()); }
    | T_GUARD error ';'
    ;

Sync
    : %empty
    | T_SYNC SyncExpr ';'
    | T_SYNC error ';'
    ;

SyncExpr
    : Expression { BUILD(@1, @1, procSync(2)); }
    | Expression T_EXCLAM { BUILD(@1, @2, procSync(1)); }
    | Expression error T_EXCLAM { BUILD(@1, @2, procSync(1)); }
    | Expression '?' { BUILD(@1, @2, procSync(0)); }
    | Expression error '?' { BUILD(@1, @2, procSync(0)); }
    ;

Assign
    : %empty
    | T_ASSIGN ExprList ';' { BUILD(@2, @2, procUpdate()); }
    | T_ASSIGN error ';'
    ;

Probability
    : %empty
    | T_PROBABILITY Expression ';' { BUILD(@2, @2, procProb()); }
    | T_PROBABILITY error ';'
    ;

/* Templates of the old syntax: parameters separated by ';', comma lists of invariants and guards joined
   by a conjunction, no selects, probabilities, branchpoints or uncontrollable edges. */

OldProcDecl
    : T_PROCESS Id OldProcParams '{' { BUILD(@1, @4, lscProcBegin($2, true, noText, noText)); }
      OldProcBody '}' { BUILD(@5, @6, procEnd()); }
    | T_PROCESS Id OldProcParams error '{' { BUILD(@1, @5, lscProcBegin($2, true, noText, noText)); }
      OldProcBody '}' { BUILD(@6, @7, procEnd()); }
    | T_PROCESS Id error '{' { BUILD(@1, @4, lscProcBegin($2, true, noText, noText)); }
      OldProcBody '}' { BUILD(@5, @6, procEnd()); }
    | T_PROCESS error '{' { BUILD(@1, @3, lscProcBegin("_", true, noText, noText)); }
      OldProcBody '}' { BUILD(@4, @5, procEnd()); }
    | T_PROCESS Id '{' { BUILD(@1, @3, lscProcBegin($2, true, noText, noText)); }
      OldProcBody '}' { BUILD(@4, @5, procEnd()); }
    ;

OldProcParams
    : '(' ')'
    | '(' OldProcParamList ')'
    ;

OldProcBody
    : OldVarDeclList OldStates LocFlags Init OldTransitions
    ;

OldStates
    : T_STATE OldStateDeclList ';'
    | error ';'
    ;

OldStateDeclList
    : OldStateDecl
    | OldStateDeclList ',' OldStateDecl
    ;

OldStateDecl
    : NonTypeId { BUILD(@1, @1, procState($1, false, false)); }
    | NonTypeId '{' OldInvariant '}' { BUILD(@1, @4, procState($1, true, false)); }
    ;

OldInvariant
    : Expression
    | Expression error ','
    | OldInvariant ',' Expression { BUILD(@1, @3, exprBinary(ZOLT::AND)); }
    ;

OldTransitions
    : %empty
    | T_TRANS OldTransitionList ';'
    | T_TRANS error ';'
    ;

OldTransitionList
    : OldTransition
    | OldTransitionList ',' OldTransitionOpt
    ;

OldTransition
    : NonTypeId T_ARROW NonTypeId '{' { BUILD(@1, @3, procEdgeBegin($1, $3, true, "")); }
      OldGuard Sync Assign '}' { rememberSource($1); BUILD(@1, @8, procEdgeEnd($1, $3)); }
    ;

OldTransitionOpt
    : T_ARROW NonTypeId '{' { BUILD(@1, @2, procEdgeBegin(lastTransitionSource, $2, true, "")); }
      OldGuard Sync Assign '}' { BUILD(@1, @7, procEdgeEnd(lastTransitionSource, $2)); }
    | OldTransition
    ;

OldGuard
    : %empty
    | T_GUARD OldGuardList ';' { BUILD(@2, @2, procGuard()); }
    | T_GUARD OldGuardList error ';' { BUILD(@2, @3, procGuard()); }
    ;

OldGuardList
    : Expression
    | OldGuardList ',' Expression { BUILD(@1, @3, exprBinary(ZOLT::AND)); }
    ;

/* Types. Each Type pushes one type on the builder's type stack. */

Type
    : T_TYPENAME { BUILD(@1, @1, typeName(ZOLT::PREFIX_NONE, $<string>1)); }
    | TypePrefix T_TYPENAME { BUILD(@1, @2, typeName($1, $<string>2)); }
    | T_STRUCT '{' FieldDeclList '}' { BUILD(@1, @4, typeStruct(ZOLT::PREFIX_NONE, $3)); }
    | TypePrefix T_STRUCT '{' FieldDeclList '}' { BUILD(@1, @5, typeStruct($1, $4)); }
    | T_STRUCT '{' error '}' { BUILD(@1, @4, typeStruct(ZOLT::PREFIX_NONE, 0)); }
    | TypePrefix T_STRUCT '{' error '}' { BUILD(@1, @5, typeStruct(ZOLT::PREFIX_NONE, 0)); }
    | T_BOOL { BUILD(@1, @1, typeBool(ZOLT::PREFIX_NONE)); }
    | TypePrefix T_BOOL { BUILD(@1, @2, typeBool($1)); }
    | T_DOUBLE { BUILD(@1, @1, typeDouble(ZOLT::PREFIX_NONE)); }
    | TypePrefix T_DOUBLE { BUILD(@1, @2, typeDouble($1)); }
    | T_STRING { BUILD(@1, @1, typeString(ZOLT::PREFIX_NONE)); }
    | TypePrefix T_STRING { BUILD(@1, @2, typeString($1)); }
    | T_INT { BUILD(@1, @1, typeInt(ZOLT::PREFIX_NONE)); }
    | TypePrefix T_INT { BUILD(@1, @2, typeInt($1)); }
    | T_INT '[' Expression ',' Expression ']' { BUILD(@1, @6, typeBoundedInt(ZOLT::PREFIX_NONE)); }
    | TypePrefix T_INT '[' Expression ',' Expression ']' { BUILD(@1, @7, typeBoundedInt($1)); }
    | T_CHAN { BUILD(@1, @1, typeChannel(ZOLT::PREFIX_NONE)); }
    | TypePrefix T_CHAN { BUILD(@1, @2, typeChannel($1)); }
    | T_CLOCK { BUILD(@1, @1, typeClock(ZOLT::PREFIX_NONE)); }
    | T_HYBRID T_CLOCK { BUILD(@1, @1, typeClock(ZOLT::PREFIX_HYBRID)); }
    | T_VOID { BUILD(@1, @1, typeVoid()); }
    | T_SCALAR '[' Expression ']' { BUILD(@1, @4, typeScalar(ZOLT::PREFIX_NONE)); }
    | TypePrefix T_SCALAR '[' Expression ']' { BUILD(@1, @5, typeScalar($1)); }
    ;

TypePrefix
    : T_URGENT { $$ = ZOLT::PREFIX_URGENT; }
    | T_BROADCAST { $$ = ZOLT::PREFIX_BROADCAST; }
    | T_URGENT T_BROADCAST { $$ = ZOLT::PREFIX_URGENT_BROADCAST; }
    | T_CONST { $$ = ZOLT::PREFIX_CONST; }
    | T_META { $$ = ZOLT::PREFIX_META; }
    ;

FieldDeclList
    : FieldDecl { $$ = $1; }
    | FieldDeclList FieldDecl { $$ = $1 + $2; }
    ;

FieldDecl
    : Type FieldDeclIdList ';' { $$ = $2; BUILD(@1, @3, typePop()); }
    ;

FieldDeclIdList
    : FieldDeclId { $$ = 1; }
    | FieldDeclIdList ',' FieldDeclId { $$ = $1 + 1; }
    ;

FieldDeclId
    : Id { BUILD(@1, @1, typeDuplicate()); } ArrayDecl { BUILD(@1, @3, structField($1)); }
    ;

/* Brackets of a declarator. The list is right-recursive, so the last dimension is applied first. */

ArrayDecl
    : { typeDimensionCount = 0; } ArrayDecl2
    ;

ArrayDecl2
    : %empty
    | '[' Expression ']' ArrayDecl2 { BUILD(@1, @3, typeArrayOfSize(typeDimensionCount)); }
    | '[' Type ']' { ++typeDimensionCount; } ArrayDecl2
        { BUILD(@1, @3, typeArrayOfType(typeDimensionCount)); --typeDimensionCount; }
    | '[' error ']' ArrayDecl2
    ;

/* Declarations. */

Declarations
    : %empty
    | Declarations FunctionDecl
    | Declarations ExternDecl
    | Declarations VariableDecl
    | Declarations TypeDecl
    | Declarations ProcDecl
    | Declarations BeforeUpdateDecl
    | Declarations AfterUpdateDecl
    | Declarations Instantiation
    | Declarations PriorityDecl
    | Declarations DynamicDeclaration
    | error ';'
    ;

VariableDecl
    : Type DeclIdList ';' { BUILD(@1, @3, typePop()); }
    | Type error ';'
    ;

DeclIdList
    : DeclId
    | DeclIdList ',' DeclId
    ;

DeclId
    : Id { BUILD(@1, @1, typeDuplicate()); } ArrayDecl VarInit { BUILD(@1, @4, declVar($1, $4 != 0)); }
    ;

VarInit
    : %empty { $$ = 0; }
    | T_ASSIGNMENT Initializer { $$ = 1; }
    ;

Initializer
    : Expression
    | '{' FieldInitList '}' { BUILD(@1, @3, declInitialieserList($2)); }
    ;

FieldInitList
    : FieldInit { $$ = 1; }
    | FieldInitList ',' FieldInit { $$ = $1 + 1; }
    ;

FieldInit
    : Id ':' Initializer { BUILD(@1, @3, declFieldInit($1)); }
    | Initializer { BUILD(@1, @1, declFieldInit("")); }
    ;

TypeDecl
    : T_TYPEDEF Type TypeIdList ';' { BUILD(@1, @4, typePop()); }
    | T_TYPEDEF error ';'
    ;

TypeIdList
    : TypeId
    | TypeIdList ',' TypeId
    ;

TypeId
    : Id { BUILD(@1, @1, typeDuplicate()); } ArrayDecl { BUILD(@1, @3, declTypeDef($1)); }
    ;

FunctionDecl
    : Type Id OptionalParameterList '{' { BUILD(@1, @2, declFuncBegin($2)); }
      BlockLocalDeclList StatementList EndBlock { BUILD(@8, @8, declFuncEnd()); }
    ;

EndBlock
    : '}'
    | error
    ;

ExternDecl
    : T_IMPORT T_CHARARR { BUILD(@2, @2, dynamicLoad($<string>2)); } FwdDeclBlock
    ;

FwdDeclBlock
    : '{' FwdDeclList '}' ';'
    | FwdDecl ';'
    ;

FwdDeclList
    : FwdDecl ';'
    | FwdDeclList FwdDecl ';'
    ;

FwdDecl
    : Id T_ASSIGNMENT Type Id OptionalParameterList { BUILD(@1, @4, declExternalFunc($4, $1)); }
    | Type Id OptionalParameterList { BUILD(@1, @2, declExternalFunc($2, $2)); }
    ;

DynamicDeclaration
    : T_DYNAMIC NonTypeId OptionalParameterList { BUILD(@1, @3, declDynamicTemplate(std::string($2))); } ';'
    ;

BeforeUpdateDecl
    : T_BEFORE '{' ExprList '}' { BUILD(@3, @3, beforeUpdate()); }
    ;

AfterUpdateDecl
    : T_AFTER '{' ExprList '}' { BUILD(@3, @3, afterUpdate()); }
    ;

ProcLocalDeclList
    : %empty
    | ProcLocalDeclList FunctionDecl
    | ProcLocalDeclList VariableDecl
    | ProcLocalDeclList TypeDecl
    ;

/* Parameters of functions and templates. */

OptionalParameterList
    : '(' ')'
    | '(' ParameterList ')'
    | '(' error ')'
    ;

ParameterList
    : Parameter { $$ = 1; }
    | ParameterList ',' Parameter { $$ = $1 + 1; }
    ;

Parameter
    : Type '&' NonTypeId ArrayDecl { BUILD(@1, @4, declParameter($3, true)); }
    | Type NonTypeId ArrayDecl { BUILD(@1, @3, declParameter($2, false)); }
    ;

/* Declarations of the old syntax. */

OldDeclaration
    : %empty
    | OldDeclaration OldVarDecl
    | OldDeclaration OldProcDecl
    ;

OldVarDeclList
    : %empty
    | OldVarDeclList OldVarDecl
    ;

OldVarDecl
    : VariableDecl
    | T_OLDCONST { BUILD(@1, @1, typeInt(ZOLT::PREFIX_CONST)); } OldConstDeclIdList ';'
        { BUILD(@1, @3, typePop()); }
    | T_OLDCONST error ';'
    ;

OldConstDeclIdList
    : OldConstDeclId
    | OldConstDeclIdList ',' OldConstDeclId
    ;

OldConstDeclId
    : NonTypeId { BUILD(@1, @1, typeDuplicate()); } ArrayDecl T_ASSIGNMENT Initializer
        { BUILD(@1, @5, declVar($1, true)); }
    ;

OldProcParamList
    : OldProcParam { BUILD(@1, @1, typePop()); }
    | OldProcConstParam
    | OldProcParamList ';' OldProcParam { BUILD(@1, @3, typePop()); }
    | OldProcParamList ';' OldProcConstParam
    ;

OldProcParam
    : Type { BUILD(@1, @1, typeDuplicate()); } NonTypeId ArrayDecl { BUILD(@1, @4, declParameter($3, true)); }
    | OldProcParam { BUILD(@1, @1, typeDuplicate()); } ',' NonTypeId ArrayDecl
        { BUILD(@1, @5, declParameter($4, true)); }
    ;

OldProcConstParam
    : T_OLDCONST { BUILD(@1, @1, typeInt(ZOLT::PREFIX_CONST)); } NonTypeId ArrayDecl
        { BUILD(@3, @4, declParameter($3, false)); }
    | OldProcConstParam ',' { BUILD(@1, @1, typeInt(ZOLT::PREFIX_CONST)); } NonTypeId ArrayDecl
        { BUILD(@4, @5, declParameter($4, false)); }
    ;

/* Function bodies and statements. */

Block
    : '{' { BUILD(@1, @1, blockBegin()); } BlockLocalDeclList StatementList '}' { BUILD(@2, @4, blockEnd()); }
    ;

BlockLocalDeclList
    : %empty
    | BlockLocalDeclList VariableDecl
    | BlockLocalDeclList TypeDecl
    ;

StatementList
    : %empty
    | StatementList Statement
    | StatementList error ';'
    ;

Statement
    : MatchedStatement
    | UnmatchedStatement
    ;

IfCondition
    : T_IF '(' { BUILD(@1, @2, ifBegin()); } ExprList ')' { BUILD(@3, @3, ifCondition()); }
    | T_IF '(' error ')'
    ;

IfConditionThenMatched
    : IfCondition MatchedStatement T_ELSE { BUILD(@1, @3, ifThen()); }
    ;

MatchedStatement
    : IfConditionThenMatched MatchedStatement { BUILD(@1, @2, ifThenElse(true)); }
    | OtherStatement
    ;

UnmatchedStatement
    : IfCondition Statement { BUILD(@2, @2, ifThen()); BUILD(@1, @2, ifThenElse(false)); }
    | IfConditionThenMatched UnmatchedStatement { BUILD(@1, @2, ifThenElse(true)); }
    ;

OtherStatement
    : Block
    | ';' { BUILD(@1, @1, emptyStatement()); }
    | Expression ';' { BUILD(@1, @2, exprStatement()); }
    | ForStatement
    | WhileStatement
    | T_RETURN Expression ';' { BUILD(@1, @3, returnStatement(true)); }
    | T_RETURN ';' { BUILD(@1, @2, returnStatement(false)); }
    | T_ASSERT Expression ';' { BUILD(@1, @2, assertStatement()); }
    ;

ForStatement
    : T_FOR '(' ExprList ';' ExprList ';' ExprList ')' { BUILD(@1, @8, forBegin()); } Statement
        { BUILD(@9, @9, forEnd()); }
    | T_FOR '(' Id ':' Type ')' { BUILD(@1, @6, iterationBegin($3)); } Statement
        { BUILD(@7, @7, iterationEnd($3)); }
    | T_FOR '(' error ')' Statement
    ;

WhileStatement
    : T_WHILE '(' { BUILD(@1, @2, whileBegin()); } ExprList ')' Statement { BUILD(@3, @4, whileEnd()); }
    | T_WHILE '(' error ')' Statement
    | T_DO { BUILD(@1, @1, doWhileBegin()); } Statement T_WHILE '(' ExprList ')' ';'
        { BUILD(@2, @7, doWhileEnd()); }
    ;

Id
    : NonTypeId { $$ = $1; }
    | T_TYPENAME { $$ = $<string>1; }
    ;

NonTypeId
    : T_ID { $$ = $<string>1; }
    | 'A' { $$ = "A"; }
    | 'U' { $$ = "U"; }
    | 'W' { $$ = "W"; }
    | 'R' { $$ = "R"; }
    | 'E' { $$ = "E"; }
    | T_SUP { $$ = "sup"; }
    | T_INF { $$ = "inf"; }
    | T_SIMULATION { $$ = "simulation"; }
    ;

Expression
    : T_FALSE { BUILD(@1, @1, exprFalse()); }
    | T_TRUE { BUILD(@1, @1, exprTrue()); }
    | T_NAT { BUILD(@1, @1, exprNar($<number>1)); }
    | T_FLOATING { BUILD(@1, @1, exprDouble($<floating>1)); }
    | T_CHARARR { BUILD(@1, @1, exprString($<string>1)); }
    | BuiltinFunction1 '(' Expression ')' { BUILD(@1, @4, exprBuiltinFunction1(ZOLT::kind_t($1))); }
    | BuiltinFunction2 '(' Expression ',' Expression ')'
        { BUILD(@1, @6, exprBuiltinFunction2(ZOLT::kind_t($1))); }
    | BuiltinFunction3 '(' Expression ',' Expression ',' Expression ')'
        { BUILD(@1, @8, exprBuiltinFunction3(ZOLT::kind_t($1))); }
    | NonTypeId { BUILD(@1, @1, exprId($1)); }
    | Expression '(' CallBegin ArgList ')' { BUILD(@1, @5, exprCallEnd($4)); }
    | Expression '(' CallBegin error ')' { BUILD(@1, @4, exprCallEnd(0)); }
    | Expression '[' Expression ']' { BUILD(@1, @4, exprArray()); }
    | Expression '[' error ']' { BUILD(@1, @4, exprFalse()); }
    | '(' Expression ')'
    | '(' error ')' { BUILD(@1, @3, exprFalse()); }
    | Expression T_INCREMENT { BUILD(@1, @2, exprPostIncrement()); }
    | T_INCREMENT Expression { BUILD(@1, @2, exprPreIncrement()); }
    | Expression T_DECREMENT { BUILD(@1, @2, exprPostDecrement()); }
    | T_DECREMENT Expression { BUILD(@1, @2, exprPreDecrement()); }
    | T_MINUS T_POS_NEG_MAX { BUILD(@1, @2, exprNar(INT32_MIN)); }
    | UnaryOp Expression %prec UOPERATOR { BUILD(@1, @2, exprUnary(ZOLT::kind_t($1))); }
    | Expression T_PLUS Expression { BUILD(@1, @3, exprBinary(ZOLT::PLUS)); }
    | Expression T_MINUS Expression { BUILD(@1, @3, exprBinary(ZOLT::MINUS)); }
    | Expression T_MULT Expression { BUILD(@1, @3, exprBinary(ZOLT::MULT)); }
    | Expression T_DIV Expression { BUILD(@1, @3, exprBinary(ZOLT::DIV)); }
    | Expression T_MOD Expression { BUILD(@1, @3, exprBinary(ZOLT::MOD)); }
    | Expression T_POWOP Expression { BUILD(@1, @3, exprBinary(ZOLT::POW)); }
    | Expression '&' Expression { BUILD(@1, @3, exprBinary(ZOLT::BIT_AND)); }
    | Expression T_OR Expression { BUILD(@1, @3, exprBinary(ZOLT::BIT_OR)); }
    | Expression T_XOR Expression { BUILD(@1, @3, exprBinary(ZOLT::BIT_XOR)); }
    | Expression T_LSHIFT Expression { BUILD(@1, @3, exprBinary(ZOLT::BIT_LSHIFT)); }
    | Expression T_RSHIFT Expression { BUILD(@1, @3, exprBinary(ZOLT::BIT_RSHIFT)); }
    | Expression T_BOOL_AND Expression { BUILD(@1, @3, exprBinary(ZOLT::AND)); }
    | Expression T_KW_AND Expression { BUILD(@1, @3, exprBinary(ZOLT::AND)); }
    | Expression T_BOOL_OR Expression { BUILD(@1, @3, exprBinary(ZOLT::OR)); }
    | Expression T_KW_OR Expression { BUILD(@1, @3, exprBinary(ZOLT::OR)); }
    | Expression T_KW_XOR Expression { BUILD(@1, @3, exprBinary(ZOLT::XOR)); }
    | Expression T_MIN Expression { BUILD(@1, @3, exprBinary(ZOLT::MIN)); }
    | Expression T_MAX Expression { BUILD(@1, @3, exprBinary(ZOLT::MAX)); }
    | Expression T_LT Expression { BUILD(@1, @3, exprBinary(ZOLT::LT)); }
    | Expression T_LEQ Expression { BUILD(@1, @3, exprBinary(ZOLT::LE)); }
    | Expression T_EQ Expression { BUILD(@1, @3, exprBinary(ZOLT::EQ)); }
    | Expression T_NEQ Expression { BUILD(@1, @3, exprBinary(ZOLT::NEQ)); }
    | Expression T_GEQ Expression { BUILD(@1, @3, exprBinary(ZOLT::GE)); }
    | Expression T_GT Expression { BUILD(@1, @3, exprBinary(ZOLT::GT)); }
    | Expression '?' Expression ':' Expression { BUILD(@1, @5, exprInlineIf()); }
    | Expression '.' T_LOCATION { BUILD(@1, @3, exprLocation()); }
    | Expression '.' NonTypeId { BUILD(@1, @3, exprDot($3)); }
    | Expression '\'' { BUILD(@1, @2, exprUnary(ZOLT::RATE)); }
    | T_DEADLOCK { BUILD(@1, @1, exprDeadlock()); }
    | Expression T_KW_IMPLY { BUILD(@1, @1, exprUnary(ZOLT::NOT)); } Expression
        { BUILD(@3, @3, exprBinary(ZOLT::OR)); }
    | T_SUM '(' Id ':' Type ')' { BUILD(@1, @6, exprSumBegin($3)); } Expression %prec T_SUM
        { BUILD(@1, @8, exprSumEnd($3)); }
    | T_FORALL '(' Id ':' Type ')' { BUILD(@1, @6, exprForAllBegin($3)); } Expression %prec T_FORALL
        { BUILD(@1, @8, exprForAllEnd($3)); }
    | T_EXISTS '(' Id ':' Type ')' { BUILD(@1, @6, exprExistsBegin($3)); } Expression %prec T_EXISTS
        { BUILD(@1, @8, exprExistsEnd($3)); }
    | DynamicExpression
    | MITLExpression
    | Assignment
    ;

/* One mid-rule action for the call and its error form: two identical actions at the same place would
   make the grammar ambiguous. Symbol -1 is the callee, symbol 0 the parenthesis. */
CallBegin
    : %empty { BUILD(@-1, @0, exprCallBegin()); }
    ;

Assignment
    : Expression AssignOp Expression %prec T_ASSIGNMENT { BUILD(@1, @3, exprAssignment(ZOLT::kind_t($2))); }
    ;

DynamicExpression
    : T_SPAWN NonTypeId { BUILD(@1, @2, exprId($2)); } '(' ArgList ')' { BUILD(@1, @6, exprSpawn($5)); }
    | T_EXIT '(' ')' { BUILD(@1, @3, exprExit()); }
    | T_NUMOF '(' NonTypeId ')' { BUILD(@3, @3, exprId($3)); BUILD(@1, @4, exprNumOf()); }
    | T_FORALL '(' Id ':' NonTypeId
        { BUILD(@1, @5, exprId($5)); BUILD(@1, @5, exprForAllDynamicBegin($3, $5)); }
      ')' '(' Expression ')' { BUILD(@1, @8, exprForAllDynamicEnd($3)); }
    | T_EXISTS '(' Id ':' NonTypeId
        { BUILD(@1, @5, exprId($5)); BUILD(@1, @5, exprExistsAllDynamicBegin($3, $5)); }
      ')' '(' Expression ')' { BUILD(@1, @8, exprExistsAllDynamicEnd($3)); }
    | T_SUM '(' Id ':' NonTypeId
        { BUILD(@1, @5, exprId($5)); BUILD(@1, @5, exprSumDynamicBegin($3, $5)); }
      ')' Expression %prec '.' { BUILD(@1, @8, exprSumDynamicEnd($3)); }
    | T_FOREACH '(' Id ':' NonTypeId
        { BUILD(@1, @5, exprId($5)); BUILD(@1, @5, exprForeachDynamicBegin($3, $5)); }
      ')' Expression %prec '.' { BUILD(@1, @8, exprForeachDynamicEnd($3)); }
    ;

MITLExpression
    : '(' Expression 'U' '[' T_NAT ',' T_NAT ']' Expression ')'
        { BUILD(@1, @10, exprMitlUntil($<number>5, $<number>7)); }
    | '(' Expression 'R' '[' T_NAT ',' T_NAT ']' Expression ')'
        { BUILD(@1, @10, exprMitlRelease($<number>5, $<number>7)); }
    | '(' T_MITL_NEXT Expression ')' { BUILD(@1, @4, exprMitlNext()); }
    | '(' T_DIAMOND '[' T_NAT ',' T_NAT ']' Expression ')'
        { BUILD(@1, @4, exprMitlDiamond($<number>4, $<number>6)); }
    | '(' T_BOX '[' T_NAT ',' T_NAT ']' Expression ')'
        { BUILD(@1, @4, exprMitlBox($<number>4, $<number>6)); }
    ;

ArgList
    : %empty { $$ = 0; }
    | Expression { $$ = 1; }
    | ArgList ',' Expression { $$ = $1 + 1; }
    ;

ExprList
    : Expression
    | ExprList ',' Expression { BUILD(@1, @3, exprComma()); }
    ;

AssignOp
    : T_ASSIGNMENT { $$ = ZOLT::ASSIGN; }
    | T_ASSPLUS { $$ = ZOLT::ASS_PLUS; }
    | T_ASSMINUS { $$ = ZOLT::ASS_MINUS; }
    | T_ASSDIV { $$ = ZOLT::ASS_DIV; }
    | T_ASSMOD { $$ = ZOLT::ASS_MOD; }
    | T_ASSMULT { $$ = ZOLT::ASS_MULT; }
    | T_ASSAND { $$ = ZOLT::ASS_AND; }
    | T_ASSOR { $$ = ZOLT::ASS_OR; }
    | T_ASSXOR { $$ = ZOLT::ASS_XOR; }
    | T_ASSLSHIFT { $$ = ZOLT::ASS_LSHIFT; }
    | T_ASSRSHIFT { $$ = ZOLT::ASS_RSHIFT; }
    ;

UnaryOp
    : T_MINUS { $$ = ZOLT::MINUS; }
    | T_PLUS { $$ = ZOLT::PLUS; }
    | T_EXCLAM { $$ = ZOLT::NOT; }
    | T_KW_NOT { $$ = ZOLT::NOT; }
    ;

BuiltinFunction1
    : T_ABS { $$ = ZOLT::ABS_F; }
    | T_FABS { $$ = ZOLT::FABS_F; }
    | T_EXP { $$ = ZOLT::EXP_F; }
    | T_EXP2 { $$ = ZOLT::EXP2_F; }
    | T_EXPM1 { $$ = ZOLT::EXPM1_F; }
    | T_LN { $$ = ZOLT::LN_F; }
    | T_LOG { $$ = ZOLT::LOG_F; }
    | T_LOG10 { $$ = ZOLT::LOG10_F; }
    | T_LOG2 { $$ = ZOLT::LOG2_F; }
    | T_LOG1P { $$ = ZOLT::LOG1P_F; }
    | T_SQRT { $$ = ZOLT::SQRT_F; }
    | T_CBRT { $$ = ZOLT::CBRT_F; }
    | T_SIN { $$ = ZOLT::SIN_F; }
    | T_COS { $$ = ZOLT::COS_F; }
    | T_TAN { $$ = ZOLT::TAN_F; }
    | T_ASIN { $$ = ZOLT::ASIN_F; }
    | T_ACOS { $$ = ZOLT::ACOS_F; }
    | T_ATAN { $$ = ZOLT::ATAN_F; }
    | T_SINH { $$ = ZOLT::SINH_F; }
    | T_COSH { $$ = ZOLT::COSH_F; }
    | T_TANH { $$ = ZOLT::TANH_F; }
    | T_ASINH { $$ = ZOLT::ASINH_F; }
    | T_ACOSH { $$ = ZOLT::ACOSH_F; }
    | T_ATANH { $$ = ZOLT::ATANH_F; }
    | T_ERF { $$ = ZOLT::ERF_F; }
    | T_ERFC { $$ = ZOLT::ERFC_F; }
    | T_TGAMMA { $$ = ZOLT::TGAMMA_F; }
    | T_LGAMMA { $$ = ZOLT::LGAMMA_F; }
    | T_CEIL { $$ = ZOLT::CEIL_F; }
    | T_FLOOR { $$ = ZOLT::FLOOR_F; }
    | T_TRUNC { $$ = ZOLT::TRUNC_F; }
    | T_ROUND { $$ = ZOLT::ROUND_F; }
    | T_FINT { $$ = ZOLT::FINT_F; }
    | T_ILOGB { $$ = ZOLT::ILOGB_F; }
    | T_LOGB { $$ = ZOLT::LOGB_F; }
    | T_FPCLASSIFY { $$ = ZOLT::FPCLASSIFY_F; }
    | T_ISFINITE { $$ = ZOLT::ISFINITE_F; }
    | T_ISINF { $$ = ZOLT::ISINF_F; }
    | T_ISNAN { $$ = ZOLT::ISNAN_F; }
    | T_ISNORMAL { $$ = ZOLT::ISNORMAL_F; }
    | T_SIGNBIT { $$ = ZOLT::SIGNBIT_F; }
    | T_ISUNORDERED { $$ = ZOLT::ISUNORDERED_F; }
    | T_RANDOM { $$ = ZOLT::RANDOM_F; }
    | T_RANDOM_POISSON { $$ = ZOLT::RANDOM_POISSON_F; }
    ;

BuiltinFunction2
    : T_FMOD { $$ = ZOLT::FMOD_F; }
    | T_FMAX { $$ = ZOLT::FMAX_F; }
    | T_FMIN { $$ = ZOLT::FMIN_F; }
    | T_FDIM { $$ = ZOLT::FDIM_F; }
    | T_POW { $$ = ZOLT::POW_F; }
    | T_HYPOT { $$ = ZOLT::HYPOT_F; }
    | T_ATAN2 { $$ = ZOLT::ATAN2_F; }
    | T_LDEXP { $$ = ZOLT::LDEXP_F; }
    | T_NEXTAFTER { $$ = ZOLT::NEXTAFTER_F; }
    | T_COPYSIGN { $$ = ZOLT::COPYSIGN_F; }
    | T_RANDOM_ARCSINE { $$ = ZOLT::RANDOM_ARCSINE_F; }
    | T_RANDOM_BETA { $$ = ZOLT::RANDOM_BETA_F; }
    | T_RANDOM_GAMMA { $$ = ZOLT::RANDOM_GAMMA_F; }
    | T_RANDOM_NORMAL { $$ = ZOLT::RANDOM_NORMAL_F; }
    | T_RANDOM_WEIBULL { $$ = ZOLT::RANDOM_WEIBULL_F; }
    ;

BuiltinFunction3
    : T_FMA { $$ = ZOLT::FMA_F; }
    | T_RANDOM_TRI { $$ = ZOLT::RANDOM_TRI_F; }
    ;

%%

namespace {

void report(const char* message) {
    builder().setPosition(yylloc.start, yylloc.end);
    builder().handleError(ZOLT::TypeException(message));
}

} // namespace

static void yyerror(const char* message) { report(message); }

namespace ZOLT {

int composeSyntaxError(size_t* capacity, char** buffer, const yypcontext_t* context) {
    // The unexpected token and at most four expected ones; with five or more the list is dropped.
    enum { MAX_NAMES = 5 };
    const char* names[MAX_NAMES];
    int count = 0;
    yysymbol_kind_t lookahead = yypcontext_token(context);
    if (lookahead != YYSYMBOL_YYEMPTY) {
        names[count++] = yysymbol_name(lookahead);
        yysymbol_kind_t expected[MAX_NAMES - 1];
        int n = yypcontext_expected_tokens(context, expected, MAX_NAMES - 1);
        if (n < 0) return -2;
        for (int i = 0; i < n; ++i) names[count++] = yysymbol_name(expected[i]);
    }
    return composeMessage(capacity, *buffer, names, count);
}

int runParser() { return yyparse(); }

} // namespace ZOLT

static int yyreport_syntax_error(const yypcontext_t* context) {
    char small[128];
    size_t capacity = sizeof small;
    char* buffer = small;
    std::unique_ptr<char[]> large;
    int result = ZOLT::composeSyntaxError(&capacity, &buffer, context);
    if (result == -1) {
        large.reset(new (std::nothrow) char[capacity]);
        if (!large) {
            report(YY_("syntax error"));
            return YYENOMEM;
        }
        buffer = large.get();
        result = ZOLT::composeSyntaxError(&capacity, &buffer, context);
    }
    if (result != 0) return YYENOMEM;
    report(buffer);
    return 0;
}
