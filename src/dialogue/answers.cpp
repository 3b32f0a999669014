#include "dialogue/answers.hpp"

namespace costgen {

answer_set answers_detail::stored;

} // namespace costgen
