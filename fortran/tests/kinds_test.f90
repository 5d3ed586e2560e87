! Both kinds of every procedure that takes the host's integers give the same
! answer for int32 arguments, at the ends of int32 too, where a difference,
! sum or product of two int32 arguments leaves int32: each case goes through
! the kind-4 and the kind-8 form and is held against its value worked out
! by hand (by enumeration for the packed positions).
program kinds_test
    use, intrinsic :: iso_c_binding, only: c_double, c_int32_t, c_int64_t
    use aceops
    use checks, only: check, finish_checks
    implicit none

    integer(c_int32_t), parameter :: highest = 2147483647_c_int32_t
    ! -2^31, which no constant of the kind may be (its range is symmetric):
    ! reached at run time.
    integer(c_int32_t) :: lowest

    lowest = -highest
    lowest = lowest - 1
    call grid_rules()
    call numbering()
    call levels_and_directions()
    call lower_bounds()
    call finish_checks()

contains

    function wide(values) result(wider)
        integer(c_int32_t), intent(in) :: values(:)
        integer(c_int64_t) :: wider(size(values))
        wider = values
    end function wide

    ! ---- near, pair, octant and the third index of a pair -------------------

    subroutine grid_rules()
        call near_and_pair([lowest, 0, 0], [highest, 0, 0], 1, .false., .false., 'boxes at the two ends of int32')
        ! Their parents, -2^30 and 2^30 - 1, are near at this width.
        call near_and_pair([lowest, 0, 0], [highest, 0, 0], highest, .false., .true., &
                           'the two ends of int32 at the widest near width')
        call near_and_pair([highest, 0, 0], [highest - 1, 0, 0], 1, .true., .false., 'neighbours at the top of int32')
        call near_and_pair([lowest, lowest, lowest], [lowest + 2, lowest, lowest], 1, .false., .true., &
                           'a pair at the bottom of int32')
        call check(ace_octant([lowest, highest, -1_c_int32_t]) == 6 .and. &
                   ace_octant(wide([lowest, highest, -1_c_int32_t])) == 6, 'octant at the ends of int32, both kinds')
        ! receiving - partner leaves int32: no offset of an offset level.
        call check(ace_translation_index(.false., 7_c_int32_t, [highest, 0, 0], [lowest, 0, 0], 1_c_int32_t) == 0 .and. &
                   ace_translation_index(.false., 7_c_int64_t, wide([highest, 0, 0]), wide([lowest, 0, 0]), &
                                         1_c_int64_t) == 0, 'translation index of boxes at the two ends of int32')
        call check(ace_translation_index(.true., highest, [highest, 0, 0], [lowest, 0, 0], 1_c_int32_t) == highest .and. &
                   ace_translation_index(.true., int(highest, c_int64_t), wide([highest, 0, 0]), wide([lowest, 0, 0]), &
                                         1_c_int64_t) == highest, 'translation index of the last int32 pair')
    end subroutine grid_rules

    subroutine near_and_pair(a, b, near_width, near, pair, what)
        integer(c_int32_t), intent(in) :: a(3), b(3), near_width
        logical, intent(in) :: near, pair
        character(len=*), intent(in) :: what
        call check((ace_are_near(a, b, near_width) .eqv. near) .and. &
                   (ace_are_near(wide(a), wide(b), int(near_width, c_int64_t)) .eqv. near), 'near, both kinds: ' // what)
        call check((ace_is_pair(a, b, near_width) .eqv. pair) .and. &
                   (ace_is_pair(wide(a), wide(b), int(near_width, c_int64_t)) .eqv. pair), 'pair, both kinds: ' // what)
    end subroutine near_and_pair

    ! ---- counts, offset numbers and packed positions ------------------------

    subroutine numbering()
        integer(c_int32_t), parameter :: widest = ACEOPS_WIDEST_NEAR, far = 2 * ACEOPS_WIDEST_NEAR + 1
        ! (4M + 3)^3 - (2M + 1)^3 at M = 336, whose cube (4M + 3)^3 leaves int32.
        integer(c_int32_t), parameter :: widest_count = 2139187706
        real(c_double) :: expected, kind_4, kind_8

        call check(ace_offset_count(widest) == widest_count .and. &
                   ace_offset_count(int(widest, c_int64_t)) == widest_count, 'offset count at the widest near width')
        ! The offsets run z slowest from (-W, -W, -W): the first is number 1,
        ! the far corner the last, numbered by the count.
        call check(ace_offset_number([far, far, far], widest) == widest_count .and. &
                   ace_offset_number(wide([far, far, far]), int(widest, c_int64_t)) == widest_count .and. &
                   ace_offset_number([-far, -far, -far], widest) == 1 .and. &
                   ace_offset_number(wide([-far, -far, -far]), int(widest, c_int64_t)) == 1, &
                   'offset numbers of the corners at the widest near width')
        call check(ace_translation_count(.false., widest, 0_c_int32_t, 0_c_int32_t) == widest_count .and. &
                   ace_translation_count(.false., int(widest, c_int64_t), 0_c_int64_t, 0_c_int64_t) == widest_count, &
                   'translation count of an offset level at the widest near width')
        call check(ace_translation_count(.true., 1_c_int32_t, highest, lowest) == 0 .and. &
                   ace_translation_count(.true., 1_c_int64_t, int(highest, c_int64_t), int(lowest, c_int64_t)) == 0, &
                   'no pairs from highest to lowest')
        call check(ace_translation_count(.true., 1_c_int32_t, lowest, lowest + 9) == 10 .and. &
                   ace_translation_count(.true., 1_c_int64_t, int(lowest, c_int64_t), lowest + 9_c_int64_t) == 10, &
                   'ten pairs at the bottom of int32')

        ! Order 2000 runs from T(1999) + 1 = 1335334001 (0, 0, 2000) to
        ! T(2000) = 1337337001 (2000, 0, 0); highest lies in order 2343.
        call positions([0, 0, 2000], 1335334001, 'first of order 2000')
        call positions([2000, 0, 0], 1337337001, 'last of order 2000')
        call positions([490, 1351, 502], highest, 'the last int32 position')
        call check(ace_packed_position([highest, highest, 2_c_int32_t]) == 0 .and. &
                   ace_packed_position(wide([highest, highest, 2_c_int32_t])) == 0, &
                   'no position for exponents whose sum leaves int32')
        call check(ace_term_count(1000_c_int32_t) == 167668501 .and. ace_term_count(1000_c_int64_t) == 167668501 .and. &
                   ace_term_count(highest) == 0 .and. ace_term_count(int(highest, c_int64_t)) == 0 .and. &
                   ace_term_count(lowest) == 0 .and. ace_term_count(int(lowest, c_int64_t)) == 0, &
                   'term counts at the largest order and the ends of int32')

        ! C(ax + ay, ay) C(ax + ay + az, az) for (2147483646, 2, 1), whose
        ! ax + ay leaves int32.
        expected = 4951760157141521098522755072.0_c_double
        kind_4 = ace_multinomial([2147483646_c_int32_t, 2_c_int32_t, 1_c_int32_t])
        kind_8 = ace_multinomial([2147483646_c_int64_t, 2_c_int64_t, 1_c_int64_t])
        call check(abs(kind_4 - expected) <= 1.0e-15_c_double * expected .and. &
                   abs(kind_8 - expected) <= 1.0e-15_c_double * expected, 'multinomial whose ax + ay leaves int32')
    end subroutine numbering

    subroutine positions(alpha, position, what)
        integer(c_int32_t), intent(in) :: alpha(3), position
        character(len=*), intent(in) :: what
        call check(ace_packed_position(alpha) == position .and. ace_packed_position(wide(alpha)) == position, &
                   'packed position, both kinds: ' // what)
        call check(all(ace_multi_index(position) == alpha) .and. &
                   all(ace_multi_index(int(position, c_int64_t)) == alpha), 'multi-index, both kinds: ' // what)
    end subroutine positions

    ! ---- levels and directions ---------------------------------------------

    subroutine levels_and_directions()
        call check(ace_is_pair_list_level(lowest + 2, lowest, 0_c_int32_t, ' ') .and. &
                   ace_is_pair_list_level(lowest + 2_c_int64_t, int(lowest, c_int64_t), 0_c_int64_t, ' '), &
                   'the pair-list level two above the lowest root level')
        ! level - 2 leaves int32: no root level is two below it.
        call check(.not. ace_is_pair_list_level(lowest, highest - 1, 0_c_int32_t, ' ') .and. &
                   .not. ace_is_pair_list_level(int(lowest, c_int64_t), highest - 1_c_int64_t, 0_c_int64_t, ' '), &
                   'no pair-list level below the lowest root level')
        call check(abs(ace_level_edge(0.25_c_double, highest, highest - 4) - 4) <= 0 .and. &
                   abs(ace_level_edge(0.25_c_double, int(highest, c_int64_t), highest - 4_c_int64_t) - 4) <= 0, &
                   'level edge four levels above the highest finest level')
        ! finest_level - level leaves int32: the edge overflows.
        call check(ace_level_edge(1.0_c_double, highest, lowest) > huge(1.0_c_double) .and. &
                   ace_level_edge(1.0_c_double, int(highest, c_int64_t), int(lowest, c_int64_t)) > huge(1.0_c_double), &
                   'level edge from the lowest level to the highest')
        ! theta_count phi_count leaves int32 in both.
        call nodes(5, 65536, 65536, [1, 5], 'a direction of a 65536 x 65536 grid')
        call nodes(highest, 65536, 65536, [32768, 65535], 'the last int32 direction of a 65536 x 65536 grid')
        call nodes(highest, 46341, 46341, [46341, 41707], 'the last int32 direction of a 46341 x 46341 grid')
    end subroutine levels_and_directions

    subroutine nodes(direction, theta_count, phi_count, node, what)
        integer(c_int32_t), intent(in) :: direction, theta_count, phi_count, node(2)
        character(len=*), intent(in) :: what
        call check(all(fmm_direction_node(direction, theta_count, phi_count) == node) .and. &
                   all(fmm_direction_node(int(direction, c_int64_t), int(theta_count, c_int64_t), &
                                          int(phi_count, c_int64_t)) == node), 'direction node, both kinds: ' // what)
    end subroutine nodes

    ! ---- lower bounds given in either kind ----------------------------------

    subroutine lower_bounds()
        integer(c_int32_t), target :: by_level(4), grid(2, 3)
        type(ArrayDescriptor1) :: vector_4, vector_8
        type(ArrayDescriptor2) :: matrix_4, matrix_8
        by_level = 0
        grid = 0
        call describe(vector_4, by_level, lowest)
        call describe(vector_8, by_level, int(lowest, c_int64_t))
        call check(vector_4%dim(1)%lower == lowest .and. vector_8%dim(1)%lower == lowest, &
                   'describe: the lowest int32 lower bound, both kinds')
        call describe_transposed(matrix_4, grid, [lowest, highest])
        call describe_transposed(matrix_8, grid, wide([lowest, highest]))
        call check(all(matrix_4%dim%lower == [highest, lowest]) .and. all(matrix_8%dim%lower == [highest, lowest]), &
                   'describe_transposed: lower bounds at the ends of int32, both kinds')
    end subroutine lower_bounds

end program kinds_test
