! The module's entry points over the library's: a method text of any length
! selects the pair-list first level exactly when it reads as 'TRELK' padded
! with blanks, and the FMM calls read an AceOperators record as their
! settings as they read an FmmSettings record. On the uniform octree of
! levels 0..2, whose level 2 is an offset level unless the method says
! otherwise. And the module's bookkeeping (ace_offset_number and the rest)
! against what the library stores on that tree, in both integer kinds.
program entry_points_test
    use, intrinsic :: iso_c_binding, only: c_double, c_float, c_float_complex, c_int32_t, c_int64_t
    use aceops
    use checks, only: check, finish_checks
    implicit none

    integer, parameter :: finest = 2, boxes = 1 + 8 + 64, near = 1, offsets = 316
    real(c_double), parameter :: k = 0.63_c_double

    integer(c_int32_t), allocatable :: first_box(:), last_box(:), first_pair(:), last_pair(:)
    integer(c_int32_t), allocatable :: grid(:, :), pairs(:, :), first_child(:), last_child(:)
    integer(c_int32_t), allocatable :: row(:), no_items(:), directions(:), flags(:)
    real(c_double), allocatable :: theta(:), phi(:)
    type(TreeGeometry) :: geometry
    type(BoxRanges) :: tree
    type(LevelTable) :: level

    call build_tree()
    call methods()
    call settings_records()
    call documented_numbers()
    call offset_numbers_against_slices()
    call pair_list_level_against_blocks()
    call packed_order_against_entries()
    call octants_against_shifts()
    call record_fields()
    call check(aceops_hostrt_live_blocks() == 0, 'every block returned')

    call finish_checks()

contains

    ! Boxes level by level, children in octant order; the pairs of level 2:
    ! children of near neighbours that are not near neighbours themselves.
    subroutine build_tree()
        integer :: l, b, c, o, a, n
        allocate (first_box(0:finest), last_box(0:finest), first_pair(0:finest), last_pair(0:finest))
        allocate (grid(3, boxes), first_child(boxes), last_child(boxes), row(boxes), no_items(boxes))
        first_box(0) = 1
        last_box(0) = 1
        grid(:, 1) = 0
        first_child = 0
        last_child = -1
        b = 1
        do l = 1, finest
            first_box(l) = b + 1
            do c = first_box(l - 1), last_box(l - 1)
                first_child(c) = b + 1
                do o = 0, 7
                    b = b + 1
                    grid(:, b) = [(2 * grid(a, c) + ibits(o, a - 1, 1), a = 1, 3)]
                end do
                last_child(c) = b
            end do
            last_box(l) = b
        end do
        row = [(b, b = 1, boxes)]
        no_items = 0
        allocate (pairs(2, 64 * 64))
        n = 0
        do b = first_box(2), last_box(2)
            do c = first_box(2), last_box(2)
                if (maxval(abs(grid(:, b) - grid(:, c))) <= near) cycle
                if (maxval(abs(grid(:, b) / 2 - grid(:, c) / 2)) > near) cycle
                n = n + 1
                pairs(:, n) = [b, c]
            end do
        end do
        first_pair = 1
        last_pair = 0
        last_pair(2) = n
        pairs = pairs(:, 1:n)

        geometry%box_edge = 1
        geometry%finest_level = finest
        geometry%near_width = near
        call describe_transposed(geometry%box_coordinates, grid)
        tree%root_level = -5 ! no level is a pair-list level by the root
        call describe(tree%first_box, first_box)
        call describe(tree%last_box, last_box)
        call describe_children(tree%first_descendant, first_child)
        call describe_children(tree%last_descendant, last_child)
        call describe(tree%coordinate_row, row)
        call describe(tree%first_item_a, no_items)
        call describe(tree%last_item_a, no_items)
        call describe(tree%first_item_b, no_items)
        call describe(tree%last_item_b, no_items)
        call describe_transposed(tree%pair_boxes, pairs)
        call describe(tree%first_pair, first_pair)
        call describe(tree%last_pair, last_pair)
    end subroutine build_tree

    ! The third index of translations(2): pair numbers or offset numbers.
    subroutine methods()
        call check(last_pair(2) /= offsets, 'level 2 lists a number of pairs other than the offsets')
        call expect('TRELK', .true.)
        call expect('TRELK     ', .true.)
        call expect('TRELK' // repeat(' ', 30), .true.)
        call expect(' ', .false.)
        call expect('', .false.)
        call expect('trelk', .false.)
        call expect(' TRELK', .false.)
        call expect('TRELKTRELK', .false.)
    end subroutine methods

    subroutine expect(method, selects)
        character(len=*), intent(in) :: method
        logical, intent(in) :: selects
        type(AceOperators) :: ops
        complex(c_float_complex), pointer :: op(:, :, :)
        ops%first_level = 2
        ops%last_level = 2
        ops%order = 0
        ops%enabled = 1
        call ACE_ALGORITHM_1(k, geometry, tree, ops, method)
        op => translation_op(ops, 2)
        call check(associated(op), 'translations(2) is built')
        if (associated(op)) &
            call check(lbound(op, 3) == 1 .and. ubound(op, 3) == merge(int(last_pair(2)), offsets, selects), &
                       'method ''' // method // ''': pair-list level ' // merge('yes', 'no ', selects))
        call ACE_ALGORITHM_3_1(tree, ops)
    end subroutine expect

    ! The same tables from either record; the switch read is the record's own.
    subroutine settings_records()
        integer, parameter :: order = 3, theta_count = 4, phi_count = 8
        type(AceOperators) :: ops
        type(FmmSettings) :: settings
        type(FmmOperators) :: by_settings, by_ace, disabled
        complex(c_float_complex), pointer :: a(:, :, :), b(:, :, :)
        real(c_float), pointer :: ra(:, :), rb(:, :)
        integer :: i

        allocate (theta(theta_count), phi(phi_count), directions(0:finest), flags(boxes))
        theta = [(acos(-1.0_c_double) * (i - 0.5_c_double) / theta_count, i = 1, theta_count)]
        phi = [(2 * acos(-1.0_c_double) * (i - 1) / phi_count, i = 1, phi_count)]
        directions = theta_count * phi_count
        flags = 1
        level%fmm_level = 1
        level%enabled = 1
        level%theta_count = theta_count
        level%phi_count = phi_count
        call describe(level%theta, theta)
        call describe(level%phi, phi)
        call describe(level%direction_count, directions)
        call describe(level%wave_flag_1, flags)
        call describe(level%wave_flag_2, flags)
        call describe(level%wave_flag_3, flags)
        call describe(level%wave_flag_4, flags)

        settings%enabled = 1
        settings%order = order
        settings%term_count = ace_term_count(order)
        ops%enabled = 1
        ops%order = order
        ops%term_count = ace_term_count(order)
        call FMM_ACE_ALGORITHM_1(k, geometry, tree, level, settings, by_settings)
        call FMM_ACE_ALGORITHM_1(k, geometry, tree, level, ops, by_ace)
        call direction_nodes_against_frames(by_settings, theta_count, phi_count)
        a => ace_to_wave_table(by_settings)
        b => ace_to_wave_table(by_ace)
        call check(associated(a) .and. associated(b), 'ace_to_wave from both records')
        if (associated(a) .and. associated(b)) &
            call check(all(shape(a) == [theta_count * phi_count + 4, ace_term_count(order), 8]) .and. &
                       all(shape(b) == shape(a)) .and. same(a, b), 'ace_to_wave: the same table')
        a => wave_to_ace_table(by_settings)
        b => wave_to_ace_table(by_ace)
        if (associated(a) .and. associated(b)) call check(same(a, b), 'wave_to_ace: the same table')
        ra => frame_table(by_settings%unit_theta)
        rb => frame_table(by_ace%unit_theta)
        if (associated(ra) .and. associated(rb)) call check(all(transfer(ra, [0_c_int32_t]) == transfer(rb, [0_c_int32_t])), &
                                                          'unit_theta: the same table')
        call FMM_ACE_ALGORITHM_3(tree, level, settings, by_settings)
        call FMM_ACE_ALGORITHM_3(tree, level, ops, by_ace)
        call check(.not. is_allocated(by_ace%ace_to_wave) .and. .not. is_allocated(by_ace%waves_1), &
                   'FMM_ACE_ALGORITHM_3 releases through the AceOperators record')

        ops%enabled = 0
        call FMM_ACE_ALGORITHM_1(k, geometry, tree, level, ops, disabled)
        call check(.not. is_allocated(disabled%ace_to_wave), 'an AceOperators record switched off: nothing')
    end subroutine settings_records

    ! ---- the bookkeeping ------------------------------------------------------

    ! The numbers docs/records.md gives, and the kind-8 forms alike.
    subroutine documented_numbers()
        integer(c_int32_t), parameter :: first_ten(3, 10) = reshape([0, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0, 0, &
            0, 0, 2, 0, 1, 1, 0, 2, 0, 1, 0, 1, 1, 1, 0, 2, 0, 0], [3, 10])
        integer(c_int32_t), parameter :: offsets(4, 9) = reshape([ &
            -3, -3, -3, 1, 3, -3, -3, 7, -3, -3, -2, 50, 0, 0, -2, 74, 1, 2, 0, 169, &
            3, 3, 3, 316, 0, 0, 0, 0, 1, -1, 1, 0, 4, 0, 0, 0], [4, 9])
        integer(c_int32_t) :: p, c
        do p = 1, 10
            call check(ace_packed_position(first_ten(:, p)) == p .and. all(ace_multi_index(p) == first_ten(:, p)), &
                       'packed position ' // number_text(p) // ' and back')
        end do
        call check(ace_packed_position([-1_c_int32_t, 0_c_int32_t, 1_c_int32_t]) == 0 .and. &
                   all(ace_multi_index(0_c_int32_t) == 0), 'no position for a negative exponent, none below 1')
        do p = 1, ace_term_count(20_c_int32_t)
            if (ace_packed_position(ace_multi_index(p)) /= p) exit
        end do
        call check(p > ace_term_count(20_c_int32_t), 'position -> multi-index -> position through order 20')
        call check(abs(ace_multinomial([0_c_int32_t, 1_c_int32_t, 1_c_int32_t]) - 2) <= 0 .and. &
                   abs(ace_multinomial([2_c_int32_t, 2_c_int32_t, 2_c_int32_t]) - 90) <= 0 .and. &
                   abs(ace_multinomial([10_c_int64_t, 10_c_int64_t, 10_c_int64_t]) - 5550996791340.0_c_double) <= 0, &
                   'multinomial |alpha|!/alpha!')
        do c = 1, size(offsets, 2)
            call check(ace_offset_number(offsets(1:3, c), 1_c_int32_t) == offsets(4, c) .and. &
                       ace_offset_number(int(offsets(1:3, c), c_int64_t), 1_c_int64_t) == offsets(4, c), &
                       'offset number ' // number_text(offsets(4, c)) // ' at near width 1, both kinds')
        end do
        call check(ace_offset_number([-1_c_int32_t, 0_c_int32_t, 0_c_int32_t], 0_c_int32_t) == 13 .and. &
                   ace_offset_number([1_c_int32_t, 0_c_int32_t, 0_c_int32_t], 0_c_int32_t) == 14, &
                   'offset numbers at near width 0')
        call check(all(ace_offset_count([0_c_int32_t, 1_c_int32_t, 2_c_int32_t, -1_c_int32_t]) == [26, 316, 1206, 0]) .and. &
                   ace_offset_count(2_c_int64_t) == 1206, 'offset counts')
        call check(ace_term_count(1001_c_int32_t) == 0 .and. ace_term_count(1000_c_int64_t) == 167668501_c_int64_t, &
                   'term count: 0 above the largest order')
        call check(ace_octant([6_c_int32_t, 7_c_int32_t, 8_c_int32_t]) == 2 .and. &
                   ace_octant([-1_c_int64_t, 0_c_int64_t, -1_c_int64_t]) == 5, 'octant of a grid position')
        call check(ace_is_pair([-2_c_int32_t, 0_c_int32_t, 0_c_int32_t], [-1_c_int32_t, 0_c_int32_t, 0_c_int32_t], &
                               0_c_int32_t) .and. &
                   .not. ace_is_pair([-1_c_int64_t, 0_c_int64_t, 0_c_int64_t], [1_c_int64_t, 0_c_int64_t, 0_c_int64_t], &
                                     0_c_int64_t) .and. &
                   ace_is_pair([0_c_int32_t, 0_c_int32_t, 0_c_int32_t], [2_c_int32_t, 0_c_int32_t, 0_c_int32_t], &
                               1_c_int32_t) .and. &
                   .not. ace_is_pair([0_c_int32_t, 0_c_int32_t, 0_c_int32_t], [4_c_int32_t, 0_c_int32_t, 0_c_int32_t], &
                                     1_c_int32_t), 'the pair rule: parents near (rounded down), boxes not')
        call check(ace_are_near([0_c_int32_t, 0_c_int32_t, 0_c_int32_t], [1_c_int32_t, -1_c_int32_t, 1_c_int32_t], &
                                1_c_int32_t) .and. &
                   .not. ace_are_near([0_c_int32_t, 0_c_int32_t, 0_c_int32_t], [0_c_int32_t, -2_c_int32_t, 0_c_int32_t], &
                                      1_c_int32_t), 'near neighbours')
        call check(ace_is_pair_list_level(2_c_int32_t, 0_c_int32_t, 3_c_int32_t, ' ') .and. &
                   ace_is_pair_list_level(3_c_int64_t, -10_c_int64_t, 3_c_int64_t, 'TRELK') .and. &
                   ace_is_pair_list_level(3_c_int32_t, -10_c_int32_t, 3_c_int32_t, 'TRELK     ') .and. &
                   .not. ace_is_pair_list_level(3_c_int32_t, -10_c_int32_t, 3_c_int32_t, 'trelk') .and. &
                   .not. ace_is_pair_list_level(3_c_int32_t, -10_c_int32_t, 3_c_int32_t, ' TRELK') .and. &
                   .not. ace_is_pair_list_level(4_c_int32_t, -10_c_int32_t, 3_c_int32_t, 'TRELK'), &
                   'the pair-list rule: root level + 2, or the first level with the keyword')
        call check(abs(ace_level_edge(1.5_c_double, 4_c_int32_t, 1_c_int32_t) - 12) <= 0 .and. &
                   abs(ace_level_edge(1.5_c_double, 4_c_int64_t, 5_c_int64_t)) <= 0, 'level edge')
        call check(all(fmm_direction_node(9_c_int32_t, 3_c_int32_t, 4_c_int32_t) == [3, 1]) .and. &
                   all(fmm_direction_node(12_c_int64_t, 3_c_int64_t, 4_c_int64_t) == [3, 4]) .and. &
                   all(fmm_direction_node(13_c_int32_t, 3_c_int32_t, 4_c_int32_t) == 0) .and. &
                   all(fmm_direction_node(0_c_int32_t, 3_c_int32_t, 4_c_int32_t) == 0), 'direction nodes')
    end subroutine documented_numbers

    ! ACE operators of levels first..last at order P on the test's tree.
    subroutine set_up(ops, first, last, order)
        type(AceOperators), intent(out) :: ops
        integer(c_int32_t), intent(in) :: first, last, order
        call set_ace_operators(ops, first, last, order)
        ops%enabled = 1
        call ACE_ALGORITHM_1(k, geometry, tree, ops, ' ')
    end subroutine set_up

    ! G and its gradient at R, the first four entries of a P >= 1 slice
    ! (second indices (0,0,0), (0,0,1), (0,1,0), (1,0,0), weight 1): the
    ! largest relative difference.
    real(c_double) function off_green(op, r) result(off)
        complex(c_float_complex), intent(in) :: op(:, :)
        real(c_double), intent(in) :: r(3)
        complex(c_double) :: g, expected(4)
        real(c_double) :: d
        d = norm2(r)
        g = exp(cmplx(0, -k * d, c_double)) / (4 * acos(-1.0_c_double) * d)
        expected = [g, g * cmplx(-1 / d, -k, c_double) * [r(3), r(2), r(1)] / d]
        off = maxval(abs(cmplx(op(1, 1:4), kind=c_double) - expected) / abs(expected))
    end function off_green

    ! Every interaction offset's slice on an offset level holds G at that
    ! offset; the numbers run through 1..316 once each.
    subroutine offset_numbers_against_slices()
        type(AceOperators) :: ops
        complex(c_float_complex), pointer :: op(:, :, :)
        logical :: seen(offsets)
        integer(c_int32_t) :: x, y, z, v
        real(c_double) :: worst
        call set_up(ops, 2_c_int32_t, 2_c_int32_t, 1_c_int32_t)
        op => translation_op(ops, 2)
        call check(associated(op), 'translations(2) of an offset level')
        if (.not. associated(op)) return
        seen = .false.
        worst = 0
        do z = -3, 3
            do y = -3, 3
                do x = -3, 3
                    v = ace_offset_number([x, y, z], int(near, c_int32_t))
                    if (v == 0) cycle
                    seen(v) = .true.
                    worst = max(worst, off_green(op(:, :, v), ace_level_edge(geometry%box_edge, &
                        geometry%finest_level, 2_c_int32_t) * [x, y, z]))
                end do
            end do
        end do
        call check(all(seen) .and. ubound(op, 3) == ace_offset_count(int(near, c_int32_t)), &
                   'offset numbers 1..316, each once')
        call check(worst < 1.0e-6_c_double, 'slice v holds G at offset v')
        call ACE_ALGORITHM_3_1(tree, ops)
    end subroutine offset_numbers_against_slices

    ! Level 2 by pair number (root level 0) and by offset number (root level
    ! -5): the third extents, and each pair's two slices the same bits.
    subroutine pair_list_level_against_blocks()
        type(AceOperators) :: by_pair, by_offset
        complex(c_float_complex), pointer :: listed(:, :, :), numbered(:, :, :)
        integer(c_int32_t) :: j, t, v, root
        logical :: list, same_slices
        do root = -5, 0, 5
            tree%root_level = root
            call set_up(by_pair, 2_c_int32_t, 2_c_int32_t, 1_c_int32_t)
            listed => translation_op(by_pair, 2)
            list = ace_is_pair_list_level(2_c_int32_t, root, 2_c_int32_t, ' ')
            call check(associated(listed), 'translations(2) is built')
            if (associated(listed)) &
                call check(size(listed, 3) == ace_translation_count(list, int(near, c_int32_t), first_pair(2), &
                                                                    last_pair(2)) .and. &
                           lbound(listed, 3) == merge(first_pair(2), 1_c_int32_t, list), &
                           'root level ' // number_text(root) // ': the third extent of level 2')
            call ACE_ALGORITHM_3_1(tree, by_pair)
        end do
        tree%root_level = 0
        call set_up(by_pair, 2_c_int32_t, 2_c_int32_t, 1_c_int32_t)
        tree%root_level = -5
        call set_up(by_offset, 2_c_int32_t, 2_c_int32_t, 1_c_int32_t)
        listed => translation_op(by_pair, 2)
        numbered => translation_op(by_offset, 2)
        same_slices = associated(listed) .and. associated(numbered)
        do j = first_pair(2), last_pair(2)
            if (.not. same_slices) exit
            t = ace_translation_index(.true., j, grid(:, pairs(1, j)), grid(:, pairs(2, j)), int(near, c_int32_t))
            v = ace_translation_index(.false., j, grid(:, pairs(1, j)), grid(:, pairs(2, j)), int(near, c_int32_t))
            same_slices = same(listed(:, :, t:t), numbered(:, :, v:v))
        end do
        call check(same_slices, 'a pair''s slice by pair number is its slice by offset number')
        call ACE_ALGORITHM_3_1(tree, by_pair)
        call ACE_ALGORITHM_3_1(tree, by_offset)
    end subroutine pair_list_level_against_blocks

    ! op(i, m, t) = op(pos(alpha + beta), 1, t) w(beta) where |alpha| + |beta| <= P.
    subroutine packed_order_against_entries()
        integer(c_int32_t), parameter :: order = 3
        type(AceOperators) :: ops
        complex(c_float_complex), pointer :: op(:, :, :)
        integer(c_int32_t) :: i, m, t, a(3), b(3), count
        real(c_double) :: worst
        complex(c_double) :: expected
        call set_up(ops, 2_c_int32_t, 2_c_int32_t, order)
        call check(ops%term_count == ace_term_count(order), 'the term count the set-up wrote')
        op => translation_op(ops, 2)
        if (.not. associated(op)) return
        t = ace_offset_number([2_c_int32_t, -1_c_int32_t, 3_c_int32_t], int(near, c_int32_t))
        worst = 0
        count = 0
        do m = 1, ops%term_count
            do i = 1, ops%term_count
                a = ace_multi_index(i)
                b = ace_multi_index(m)
                if (sum(a) + sum(b) > order) cycle
                count = count + 1
                expected = op(ace_packed_position(a + b), 1, t) * ace_multinomial(b)
                worst = max(worst, abs(op(i, m, t) - expected) / abs(expected))
            end do
        end do
        call check(count == 84 .and. worst < 1.0e-6_c_double, &
                   'op(i, m) = op(pos(alpha + beta), 1) w(beta) for the 84 pairs within order 3')
        call ACE_ALGORITHM_3_1(tree, ops)
    end subroutine packed_order_against_entries

    ! The shift slice of a child's octant holds its offset from the parent:
    ! upward op(pos(x), 1, o) = -R_o,x, downward op(1, pos(x), o) = R_o,x.
    subroutine octants_against_shifts()
        type(AceOperators) :: ops
        complex(c_float_complex), pointer :: up(:, :, :), down(:, :, :)
        integer(c_int32_t) :: parent, child, o, a
        real(c_double) :: offset
        logical :: holds
        call set_up(ops, 1_c_int32_t, 2_c_int32_t, 1_c_int32_t)
        up => upward_shift_op(ops, 1)
        down => downward_shift_op(ops, 1)
        holds = associated(up) .and. associated(down)
        do parent = first_box(1), last_box(1)
            do child = first_child(parent), last_child(parent)
                if (.not. holds) exit
                o = ace_octant(grid(:, child))
                do a = 1, 3
                    offset = (grid(a, child) + 0.5_c_double) * ace_level_edge(1.0_c_double, 2_c_int32_t, 2_c_int32_t) - &
                             (grid(a, parent) + 0.5_c_double) * ace_level_edge(1.0_c_double, 2_c_int32_t, 1_c_int32_t)
                    holds = holds .and. abs(up(5 - a, 1, o) + offset) <= 0 .and. abs(down(1, 5 - a, o) - offset) <= 0
                end do
            end do
        end do
        call check(holds, 'every child''s shift slice, by its octant, holds its offset from the parent')
        call ACE_ALGORITHM_3_1(tree, ops)
    end subroutine octants_against_shifts

    ! unit_r of every regular direction at its nodes; the pole entries none.
    subroutine direction_nodes_against_frames(fmm, theta_count, phi_count)
        type(FmmOperators), intent(in) :: fmm
        integer, intent(in) :: theta_count, phi_count
        real(c_float), pointer :: unit_r(:, :)
        integer(c_int32_t) :: d, node(2)
        real(c_double) :: worst
        logical :: poles
        unit_r => frame_table(fmm%unit_r)
        if (.not. associated(unit_r)) return
        worst = 0
        poles = .true.
        do d = -1, int(theta_count * phi_count, c_int32_t) + 2
            node = fmm_direction_node(d, int(theta_count, c_int32_t), int(phi_count, c_int32_t))
            if (all(node == 0)) then
                poles = poles .and. abs(abs(unit_r(d, 3)) - 1) <= 0
                cycle
            end if
            worst = max(worst, maxval(abs(unit_r(d, :) - [sin(theta(node(1))) * cos(phi(node(2))), &
                sin(theta(node(1))) * sin(phi(node(2))), cos(theta(node(1)))])))
        end do
        call check(poles .and. worst < 1.0e-6_c_double, 'unit_r of direction (i - 1) phi_count + j is at theta_i, phi_j')
    end subroutine direction_nodes_against_frames

    ! Record fields set from either kind; the stand-in's statistics.
    subroutine record_fields()
        type(AceOperators) :: ops
        type(FmmSettings) :: settings
        type(TreeGeometry) :: g
        type(LevelTable) :: t
        type(BoxRanges) :: b
        type(AceopsHostrtStatistics) :: before, held, after
        integer(c_int64_t) :: live
        call set_ace_operators(ops, 2_c_int64_t, 3_c_int64_t, 6_c_int64_t)
        call set_fmm_settings(settings, 4_c_int64_t)
        call set_tree_geometry(g, 0.5_c_double, 7_c_int64_t, -2147483648_c_int64_t)
        call set_level_table(t, 2_c_int64_t, 5_c_int64_t, 2147483647_c_int64_t)
        call set_root_level(b, -3_c_int64_t)
        call check(ops%first_level == 2 .and. ops%last_level == 3 .and. ops%order == 6 .and. ops%enabled == 0 .and. &
                   settings%order == 4 .and. settings%term_count == 35 .and. abs(g%box_edge - 0.5_c_double) <= 0 .and. &
                   g%finest_level == 7 .and. int(g%near_width, c_int64_t) == -2147483648_c_int64_t .and. t%fmm_level == 2 .and. &
                   t%theta_count == 5 .and. t%phi_count == 2147483647_c_int32_t .and. b%root_level == -3, &
                   'record fields set from kind-8 integers, int32 ends included')
        call set_ace_operators(ops, 1_c_int32_t, 2_c_int32_t, 0_c_int32_t)
        call set_fmm_settings(settings, -1_c_int32_t)
        call check(ops%first_level == 1 .and. ops%last_level == 2 .and. ops%order == 0 .and. &
                   settings%term_count == 0, 'record fields set from kind-4 integers')

        call aceops_hostrt_statistics(before)
        ops%enabled = 1
        call ACE_ALGORITHM_1(k, geometry, tree, ops, ' ')
        call aceops_hostrt_statistics(held)
        call ACE_ALGORITHM_3_1(tree, ops)
        call aceops_hostrt_statistics(after)
        live = aceops_hostrt_live_blocks()
        call check(held%live_blocks == before%live_blocks + (held%allocations - before%allocations) - &
                   (held%releases - before%releases) .and. held%live_bytes > before%live_bytes .and. &
                   held%peak_bytes >= held%live_bytes .and. after%live_blocks == live .and. &
                   after%live_bytes == before%live_bytes .and. after%refused_releases == before%refused_releases, &
                   'aceops_hostrt_statistics: what a set-up holds and its release returns')
    end subroutine record_fields

    function number_text(n) result(s)
        integer(c_int32_t), intent(in) :: n
        character(len=:), allocatable :: s
        character(len=12) :: buffer
        write (buffer, '(i0)') n
        s = trim(buffer)
    end function number_text

    ! Equal bit for bit.
    logical function same(a, b)
        complex(c_float_complex), intent(in) :: a(:, :, :), b(:, :, :)
        same = size(a) == size(b)
        if (same) same = all(transfer(a, [0_c_int64_t]) == transfer(b, [0_c_int64_t]))
    end function same

end program entry_points_test
