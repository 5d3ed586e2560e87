! The module's entry points over the library's: a method text of any length
! selects the pair-list first level exactly when it reads as 'TRELK' padded
! with blanks, and the FMM calls read an AceOperators record as their
! settings as they read an FmmSettings record. On the uniform octree of
! levels 0..2, whose level 2 is an offset level unless the method says
! otherwise.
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

    ! Equal bit for bit.
    logical function same(a, b)
        complex(c_float_complex), intent(in) :: a(:, :, :), b(:, :, :)
        same = size(a) == size(b)
        if (same) same = all(transfer(a, [0_c_int64_t]) == transfer(b, [0_c_int64_t]))
    end function same

end program entry_points_test
