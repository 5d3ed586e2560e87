! An example host: a small uniform octree kept the way a Fortran solver keeps
! one, the ACE and FMM-ACE operators built into it by libaceops, and those
! operators used as the method uses them, against direct sums of
! G(R) = exp(-jkr)/(4 pi r). Any result outside its limit ends the program
! with a nonzero status.
program far_field_host
    use, intrinsic :: iso_c_binding, only: c_associated, c_double, c_float_complex, &
        c_float, c_int32_t, c_int64_t
    use aceops
    implicit none

    integer, parameter :: dp = c_double
    real(dp), parameter :: pi = acos(-1.0_dp)

    ! Levels 0..3, edge 1 at level 3: k = 0.63 makes a finest box a tenth of
    ! a wavelength. Order 6 keeps the derivatives of order 12 well inside
    ! single precision at these distances.
    integer, parameter :: finest = 3, near = 1, order = 6, fmm_level = 2
    real(dp), parameter :: edge = 1

    ! Limits, a few times what this geometry gives at order 6: relative to
    ! the largest direct value for the far field (the shifted path is
    ! truncation-bound near 1.5e-5, the offset translation near 2e-6), to
    ! the total charge for the samples (single-precision rounding, near
    ! 3e-8), absolute for the unit-modulus local expansions (truncation at
    ! the corners of a child, near 1e-6) and the frames (rounding).
    real(dp), parameter :: shifted_limit = 5.0e-5_dp, offset_limit = 1.0e-5_dp
    real(dp), parameter :: sample_limit = 1.0e-6_dp, local_limit = 1.0e-5_dp
    real(dp), parameter :: frame_limit = 1.0e-6_dp

    real(dp) :: wavenumber = 0.63_dp
    integer :: n_terms
    integer(c_int32_t), allocatable :: alpha(:, :)   ! (axis, packed position)
    real(dp) :: factorial(0:2 * order)
    integer(c_int64_t) :: random_state = 20240611_c_int64_t

    ! The tree, as the host keeps it: by level from 0, by box and pair from 1;
    ! grid positions as grid(axis, box), pairs as pair_boxes(1..2, pair) and
    ! children by box alone, the other way round from the records, which
    ! describe_transposed and describe_children bridge without a copy. The
    ! arrays need no TARGET: describe keeps the address of an allocatable.
    integer :: box_count, pair_count
    integer(c_int32_t), allocatable :: first_box(:), last_box(:), first_pair(:), last_pair(:)
    integer(c_int32_t), allocatable :: grid(:, :), pair_boxes(:, :), first_child(:), last_child(:)
    integer(c_int32_t), allocatable :: coordinate_row(:), first_item(:), last_item(:)

    ! The FMM level.
    integer :: theta_count, phi_count, direction_count
    real(dp), allocatable :: theta(:), phi(:)
    integer(c_int32_t), allocatable :: directions_by_level(:)
    integer(c_int32_t), allocatable :: flag_1(:), flag_2(:), flag_3(:), flag_4(:)

    type(TreeGeometry) :: geometry
    type(BoxRanges) :: tree
    type(AceOperators) :: ops
    type(LevelTable) :: level
    type(FmmSettings) :: settings
    type(FmmOperators) :: fmm

    ! Sources in one box of level 2 and their moments per child octant.
    integer :: source_parent, observer_parent
    integer, parameter :: source_count = 48, observers_per_child = 6
    real(dp) :: source_x(3, source_count), source_q(source_count)
    integer :: source_octant(source_count)
    complex(dp), allocatable :: child_moments(:, :)   ! (term, octant)

    real(dp) :: shifted_error, offset_error, sample_error, local_error, frame_error
    integer(c_int64_t) :: blocks_held

    n_terms = int(ace_term_count(int(order, c_int32_t)))
    call tables()
    call build_tree()
    if (aceops_hostrt_live_blocks() /= 0) error stop 'the run time holds blocks before set-up'

    ops%first_level = 2
    ops%last_level = finest
    ops%order = order
    ops%enabled = 1
    call ACE_ALGORITHM_1(wavenumber, geometry, tree, ops, 'TRELK')
    if (ops%term_count /= n_terms) error stop 'ACE_ALGORITHM_1 wrote a wrong term count'
    call stores_by_items()

    call build_level()
    call FMM_ACE_ALGORITHM_1(wavenumber, geometry, tree, level, settings, fmm)
    blocks_held = aceops_hostrt_live_blocks()
    if (blocks_held <= 0) error stop 'set-up left nothing in the run time'

    call shifted_far_field(shifted_error)
    call offset_far_field(offset_error)
    call frames(frame_error)
    call plane_waves(sample_error, local_error)
    call wave_stores()

    call ACE_ALGORITHM_3_1(tree, ops)
    call FMM_ACE_ALGORITHM_3(tree, level, settings, fmm)
    call released()

    print '(a)', 'aceops example host'
    print '(a, i0, a, i0, a, i0, a, f5.2, a, i0, a, i0)', '  tree: levels 0..', finest, ', ', box_count, &
        ' boxes, ', pair_count, ' pairs, k = ', wavenumber, ', P = ', order, ', term count ', n_terms
    print '(a, i0, a, i0, a, i0, a)', '  FMM level ', fmm_level, ': ', theta_count, ' x ', phi_count, &
        ' directions'
    call report('far field, level 2 pair through shifts', shifted_error, shifted_limit)
    call report('far field, level 3 offset translation', offset_error, offset_limit)
    call report('unit_r against the nodes', frame_error, frame_limit)
    call report('ace_to_wave samples of the level 2 box', sample_error, sample_limit)
    call report('wave_to_ace local expansions', local_error, local_limit)
    print '(a, i0, a)', '  run time: ', blocks_held, ' blocks after set-up, 0 after release'

    ! The host's own arrays, now that no record describes them any more.
    deallocate (alpha, child_moments, first_box, last_box, first_pair, last_pair, grid, coordinate_row, &
                first_child, last_child, first_item, last_item, pair_boxes, theta, phi, &
                directions_by_level, flag_1, flag_2, flag_3, flag_4)

    if (shifted_error > shifted_limit .or. offset_error > offset_limit .or. &
        frame_error > frame_limit .or. sample_error > sample_limit .or. local_error > local_limit) &
        error stop 'an error is above its limit'
    print '(a)', 'all checks passed'

contains

    subroutine report(what, error, limit)
        character(len=*), intent(in) :: what
        real(dp), intent(in) :: error, limit
        character(len=*), parameter :: verdict(2) = ['ok    ', 'FAILED']
        integer :: v
        v = merge(2, 1, error > limit)
        print '(2x, a, t46, es9.2, a, es8.1, 2x, a)', what, error, '  limit ', limit, trim(verdict(v))
    end subroutine report

    ! ---- numbers ------------------------------------------------------------

    ! The packed order, from the module: by total order, then alpha_x
    ! ascending, then alpha_y.
    subroutine tables()
        integer(c_int32_t) :: p
        integer :: i
        allocate (alpha(3, n_terms))
        do p = 1, int(n_terms, c_int32_t)
            alpha(:, p) = ace_multi_index(p)
        end do
        factorial(0) = 1
        do i = 1, ubound(factorial, 1)
            factorial(i) = factorial(i - 1) * i
        end do
    end subroutine tables

    pure real(dp) function monomial(v, a)
        real(dp), intent(in) :: v(3)
        integer(c_int32_t), intent(in) :: a(3)
        monomial = v(1)**a(1) * v(2)**a(2) * v(3)**a(3)
    end function monomial

    pure real(dp) function multi_factorial(a)
        integer(c_int32_t), intent(in) :: a(3)
        multi_factorial = factorial(a(1)) * factorial(a(2)) * factorial(a(3))
    end function multi_factorial

    complex(dp) function green(r)
        real(dp), intent(in) :: r(3)
        real(dp) :: d
        d = norm2(r)
        green = exp(cmplx(0, -wavenumber * d, dp)) / (4 * pi * d)
    end function green

    ! The field at x of charges qs at xs, summed directly.
    complex(dp) function direct_field(x, xs, qs)
        real(dp), intent(in) :: x(3), xs(:, :), qs(:)
        integer :: s
        direct_field = 0
        do s = 1, size(qs)
            direct_field = direct_field + qs(s) * green(x - xs(:, s))
        end do
    end function direct_field

    ! Park-Miller, so that every platform draws the same points.
    real(dp) function uniform()
        random_state = mod(48271_c_int64_t * random_state, 2147483647_c_int64_t)
        uniform = real(random_state, dp) / 2147483647.0_dp
    end function uniform

    function point_in(centre, side) result(x)
        real(dp), intent(in) :: centre(3), side
        real(dp) :: x(3)
        integer :: a
        do a = 1, 3
            x(a) = centre(a) + side * (uniform() - 0.5_dp)
        end do
    end function point_in

    ! ---- the tree -----------------------------------------------------------

    pure real(dp) function level_edge(l)
        integer, intent(in) :: l
        level_edge = ace_level_edge(edge, int(finest, c_int32_t), int(l, c_int32_t))
    end function level_edge

    function centre_of(b, l) result(c)
        integer, intent(in) :: b, l
        real(dp) :: c(3)
        c = (grid(:, b) + 0.5_dp) * level_edge(l)
    end function centre_of

    pure integer function octant_bit(o, a)
        integer, intent(in) :: o, a
        octant_bit = ibits(o, a - 1, 1)
    end function octant_bit

    ! Child centre minus parent centre; h is the child's edge.
    function child_offset(o, h) result(r)
        integer, intent(in) :: o
        real(dp), intent(in) :: h
        real(dp) :: r(3)
        integer :: a
        r = [((octant_bit(o, a) - 0.5_dp) * h, a = 1, 3)]
    end function child_offset

    integer function box_at(l, g)
        integer, intent(in) :: l, g(3)
        do box_at = first_box(l), last_box(l)
            if (all(grid(:, box_at) == g)) return
        end do
        error stop 'box_at: no such box'
    end function box_at

    integer function pair_number(l, receiving, partner)
        integer, intent(in) :: l, receiving, partner
        do pair_number = first_pair(l), last_pair(l)
            if (pair_boxes(1, pair_number) == receiving .and. pair_boxes(2, pair_number) == partner) return
        end do
        error stop 'pair_number: the pair is not listed'
    end function pair_number

    ! Boxes numbered level by level, the eight children of a box together in
    ! octant order; interaction pairs of every level >= 2: not near
    ! neighbours, but children of near neighbours.
    subroutine build_tree()
        integer :: l, b, c, o, parent, a
        integer, allocatable :: listed(:, :)

        box_count = (8**(finest + 1) - 1) / 7
        allocate (first_box(0:finest), last_box(0:finest), first_pair(0:finest), last_pair(0:finest))
        allocate (grid(3, box_count), coordinate_row(box_count), first_item(box_count), last_item(box_count))
        allocate (first_child(box_count), last_child(box_count))

        first_box(0) = 1
        last_box(0) = 1
        grid(:, 1) = 0
        do l = 1, finest
            first_box(l) = last_box(l - 1) + 1
            b = last_box(l - 1)
            do parent = first_box(l - 1), last_box(l - 1)
                do o = 0, 7
                    b = b + 1
                    grid(:, b) = [(2 * grid(a, parent) + octant_bit(o, a), a = 1, 3)]
                end do
            end do
            last_box(l) = b
        end do

        first_child = 0
        last_child = -1
        do l = 0, finest - 1
            do b = first_box(l), last_box(l)
                first_child(b) = first_box(l + 1) + 8 * (b - first_box(l))
                last_child(b) = first_child(b) + 7
            end do
        end do

        ! One item of each kind in every finest box, numbered as the box; a
        ! box above holds the items of the finest boxes inside it.
        do l = 0, finest
            do b = first_box(l), last_box(l)
                coordinate_row(b) = b
                first_item(b) = first_box(finest) + 8**(finest - l) * (b - first_box(l))
                last_item(b) = first_item(b) + 8**(finest - l) - 1
            end do
        end do

        allocate (listed(2, (last_box(finest) - first_box(2) + 1) * ace_offset_count(int(near, c_int32_t))))
        pair_count = 0
        first_pair = 1
        last_pair = 0
        do l = 2, finest
            first_pair(l) = pair_count + 1
            do b = first_box(l), last_box(l)
                do c = first_box(l), last_box(l)
                    if (.not. ace_is_pair(grid(:, b), grid(:, c), int(near, c_int32_t))) cycle
                    pair_count = pair_count + 1
                    listed(:, pair_count) = [b, c]
                end do
            end do
            last_pair(l) = pair_count
        end do
        pair_boxes = listed(:, 1:pair_count)

        geometry%box_edge = edge
        geometry%finest_level = finest
        geometry%near_width = near
        call describe_transposed(geometry%box_coordinates, grid)
        tree%root_level = 0
        call describe(tree%first_box, first_box)
        call describe(tree%last_box, last_box)
        call describe_children(tree%first_descendant, first_child)
        call describe_children(tree%last_descendant, last_child)
        call describe(tree%coordinate_row, coordinate_row)
        call describe(tree%first_item_a, first_item)
        call describe(tree%last_item_a, last_item)
        call describe(tree%first_item_b, first_item)
        call describe(tree%last_item_b, last_item)
        call describe_transposed(tree%pair_boxes, pair_boxes)
        call describe(tree%first_pair, first_pair)
        call describe(tree%last_pair, last_pair)
    end subroutine build_tree

    ! Gauss-Legendre polar nodes (arccos of the roots), uniform azimuths;
    ! every other box of the FMM level flagged for waves_1.
    subroutine build_level()
        integer :: i, j, iteration, b
        real(dp) :: x, p0, p1, p2, step

        theta_count = 2 * order + 2
        phi_count = 2 * theta_count
        direction_count = theta_count * phi_count
        allocate (theta(theta_count), phi(phi_count), directions_by_level(0:finest))
        do i = 1, theta_count
            x = cos(pi * (i - 0.25_dp) / (theta_count + 0.5_dp))
            do iteration = 1, 100
                p0 = 1
                p1 = x
                do j = 2, theta_count
                    p2 = ((2 * j - 1) * x * p1 - (j - 1) * p0) / j
                    p0 = p1
                    p1 = p2
                end do
                step = p1 / (theta_count * (x * p1 - p0) / (x * x - 1))
                x = x - step
                if (abs(step) < 1.0e-15_dp) exit
            end do
            theta(i) = acos(x)
        end do
        phi = [(2 * pi * (j - 1) / phi_count, j = 1, phi_count)]
        directions_by_level = 0
        directions_by_level(fmm_level) = direction_count

        allocate (flag_1(box_count), flag_2(box_count), flag_3(box_count), flag_4(box_count))
        flag_1 = 0
        flag_2 = 0
        flag_3 = 0
        flag_4 = 0
        do b = first_box(fmm_level), last_box(fmm_level)
            flag_1(b) = merge(1, 2, mod(b - first_box(fmm_level), 2) == 0) ! 2 is not 1: no element
            flag_4(b) = merge(1, -1, b == last_box(fmm_level))
        end do
        flag_2(first_box(fmm_level)) = 1

        level%fmm_level = fmm_level
        level%enabled = 1
        level%theta_count = theta_count
        level%phi_count = phi_count
        call describe(level%theta, theta)
        call describe(level%phi, phi)
        call describe(level%direction_count, directions_by_level)
        call describe(level%wave_flag_1, flag_1)
        call describe(level%wave_flag_2, flag_2)
        call describe(level%wave_flag_3, flag_3)
        call describe(level%wave_flag_4, flag_4)
        settings%enabled = 1
        settings%order = order
        settings%term_count = ace_term_count(int(order, c_int32_t))
    end subroutine build_level

    ! Unit vector of direction d: the poles twice at each end, then
    ! theta-major over the nodes.
    function direction(d) result(u)
        integer, intent(in) :: d
        real(dp) :: u(3), t, p
        integer(c_int32_t) :: node(2)
        node = fmm_direction_node(int(d, c_int32_t), int(theta_count, c_int32_t), int(phi_count, c_int32_t))
        if (all(node == 0)) then
            u = [0.0_dp, 0.0_dp, merge(1.0_dp, -1.0_dp, d <= 0)]
        else
            t = theta(node(1))
            p = phi(node(2))
            u = [sin(t) * cos(p), sin(t) * sin(p), cos(t)]
        end if
    end function direction

    ! ---- the operators in use -----------------------------------------------

    ! Moments M_beta = sum q (-rho)^beta / |beta|! about `about`.
    subroutine add_moments(moments, x, q, about)
        complex(dp), intent(inout) :: moments(:)
        real(dp), intent(in) :: x(3), q, about(3)
        integer :: p
        do p = 1, n_terms
            moments(p) = moments(p) + q * monomial(about - x, alpha(:, p)) / factorial(sum(alpha(:, p)))
        end do
    end subroutine add_moments

    complex(dp) function evaluate(locals, rho)
        complex(dp), intent(in) :: locals(:)
        real(dp), intent(in) :: rho(3)
        integer :: p
        evaluate = 0
        do p = 1, n_terms
            evaluate = evaluate + locals(p) * monomial(rho, alpha(:, p)) / multi_factorial(alpha(:, p))
        end do
    end function evaluate

    ! out_i = sum_m op(i, m) in_m
    function apply(op, in) result(out)
        complex(c_float_complex), intent(in) :: op(:, :)
        complex(dp), intent(in) :: in(:)
        complex(dp) :: out(size(in))
        integer :: m
        out = 0
        do m = 1, size(in)
            out = out + cmplx(op(:, m), kind=dp) * in(m)
        end do
    end function apply

    ! An outgoing store exactly for the boxes of levels 2..3 that hold items,
    ! over the box range first_box(2)..last_box(3).
    subroutine stores_by_items()
        integer(c_int32_t), pointer :: has_a(:), has_b(:)
        integer :: b
        has_a => box_flags(ops%has_outgoing_a)
        has_b => box_flags(ops%has_outgoing_b)
        if (.not. (associated(has_a) .and. associated(has_b))) error stop 'a has_outgoing array is missing'
        if (lbound(has_a, 1) /= first_box(2) .or. ubound(has_a, 1) /= last_box(finest)) &
            error stop 'has_outgoing_a is not indexed by the boxes of levels 2..3'
        do b = first_box(2), last_box(finest)
            if (has_a(b) /= merge(1, 0, last_item(b) - first_item(b) + 1 /= 0) .or. has_b(b) /= has_a(b)) &
                error stop 'has_outgoing_a/b against the item ranges'
        end do
    end subroutine stores_by_items

    ! Sources spread over a level 2 box, moments per child, shifted up to the
    ! box, translated across a listed pair, shifted down to every child of
    ! the observer box and evaluated there.
    subroutine shifted_far_field(error)
        real(dp), intent(out) :: error
        complex(c_float_complex), pointer :: up(:, :, :), across(:, :, :), down(:, :, :), stored(:)
        complex(dp) :: parent_moments(n_terms), parent_locals(n_terms), child_locals(n_terms)
        complex(dp) :: field, direct
        real(dp) :: centre(3), child_centre(3), x(3), worst, scale
        integer :: s, o, a, child, t, j

        source_parent = box_at(2, [0, 1, 0])
        observer_parent = box_at(2, [3, 2, 1])
        centre = centre_of(source_parent, 2)
        do s = 1, source_count
            source_x(:, s) = point_in(centre, level_edge(2))
            source_q(s) = 0.5_dp + uniform()
            source_octant(s) = 0
            do a = 1, 3
                if (source_x(a, s) > centre(a)) source_octant(s) = ibset(source_octant(s), a - 1)
            end do
        end do

        ! Each child's moments go into its outgoing_a element, as the method
        ! keeps them between passes.
        allocate (child_moments(n_terms, 0:7))
        child_moments = 0
        do s = 1, source_count
            o = source_octant(s)
            call add_moments(child_moments(:, o), source_x(:, s), source_q(s), &
                             centre + child_offset(o, level_edge(3)))
        end do
        do o = 0, 7
            child = first_child(source_parent) + o
            stored => box_part(ops%outgoing_a, ops%has_outgoing_a, child, 1)
            if (.not. associated(stored)) error stop 'a box with items has no outgoing_a element'
            if (size(stored) /= n_terms .or. maxval(abs(stored)) > 0) error stop 'outgoing_a is not term count zeros'
            stored = cmplx(child_moments(:, o), kind=c_float_complex)
        end do

        up => upward_shift_op(ops, 2)
        across => translation_op(ops, 2)
        down => downward_shift_op(ops, 2)
        if (.not. (associated(up) .and. associated(across) .and. associated(down))) &
            error stop 'an operator block of level 2 is missing'
        if (any(lbound(up) /= [1, 1, 0]) .or. any(ubound(up) /= [n_terms, n_terms, 7])) &
            error stop 'upward_shifts(2) has wrong bounds'
        if (lbound(across, 3) /= first_pair(2) .or. ubound(across, 3) /= last_pair(2)) &
            error stop 'translations(2) is not indexed by the pairs of level 2'

        parent_moments = 0
        do o = 0, 7
            stored => box_part(ops%outgoing_a, ops%has_outgoing_a, first_child(source_parent) + o, 1)
            parent_moments = parent_moments + apply(up(:, :, o), cmplx(stored, kind=dp))
        end do
        t = pair_number(2, observer_parent, source_parent)
        parent_locals = apply(across(:, :, t), parent_moments)

        worst = 0
        scale = 0
        do o = 0, 7
            child = first_child(observer_parent) + o
            child_centre = centre_of(observer_parent, 2) + child_offset(o, level_edge(3))
            if (any(abs(child_centre - centre_of(child, 3)) > 1.0e-12_dp)) error stop 'child numbering'
            child_locals = apply(down(:, :, o), parent_locals)
            stored => box_part(ops%incoming_a, ops%has_incoming_a, child, 1)
            if (.not. associated(stored)) error stop 'a receiving box has no incoming_a element'
            stored = cmplx(child_locals, kind=c_float_complex)
            do j = 1, observers_per_child
                x = point_in(child_centre, level_edge(3))
                field = evaluate(child_locals, x - child_centre)
                direct = direct_field(x, source_x, source_q)
                worst = max(worst, abs(field - direct))
                scale = max(scale, abs(direct))
            end do
        end do
        error = worst / scale
    end subroutine shifted_far_field

    ! One translation of an offset level, found by its offset number.
    subroutine offset_far_field(error)
        real(dp), intent(out) :: error
        integer, parameter :: count = 16
        complex(c_float_complex), pointer :: across(:, :, :)
        complex(dp) :: moments(n_terms), locals(n_terms), field, direct
        real(dp) :: xs(3, count), qs(count), x(3), from(3), to(3), worst, scale
        integer :: source, observer, s, j

        source = box_at(3, [2, 3, 4])
        observer = box_at(3, [5, 4, 2])
        from = centre_of(source, 3)
        to = centre_of(observer, 3)
        moments = 0
        do s = 1, count
            xs(:, s) = point_in(from, level_edge(3))
            qs(s) = 0.5_dp + uniform()
            call add_moments(moments, xs(:, s), qs(s), from)
        end do
        across => translation_op(ops, 3)
        if (.not. associated(across)) error stop 'translations(3) is missing'
        if (lbound(across, 3) /= 1 .or. ubound(across, 3) /= ace_offset_count(int(near, c_int32_t))) &
            error stop 'translations(3) is not indexed by offset numbers'
        locals = apply(across(:, :, ace_offset_number(grid(:, observer) - grid(:, source), int(near, c_int32_t))), &
                       moments)

        worst = 0
        scale = 0
        do j = 1, count
            x = point_in(to, level_edge(3))
            field = evaluate(locals, x - to)
            direct = direct_field(x, xs, qs)
            worst = max(worst, abs(field - direct))
            scale = max(scale, abs(direct))
        end do
        error = worst / scale
    end subroutine offset_far_field

    subroutine frames(error)
        real(dp), intent(out) :: error
        real(c_float), pointer :: unit_r(:, :)
        integer :: d
        unit_r => frame_table(fmm%unit_r)
        if (.not. associated(unit_r)) error stop 'unit_r is missing'
        if (any(lbound(unit_r) /= [-1, 1]) .or. any(ubound(unit_r) /= [direction_count + 2, 3])) &
            error stop 'unit_r has wrong bounds'
        error = 0
        do d = -1, direction_count + 2
            error = max(error, maxval(abs(real(unit_r(d, :), dp) - direction(d))))
        end do
    end subroutine frames

    ! The source children's expansions, renormalised to (-rho)^alpha / alpha!,
    ! summed into the level 2 box's plane-wave samples through ace_to_wave;
    ! exact: sum q exp(+jk khat.(x - centre)). Back: wave_to_ace turns each
    ! direction's plane wave into a child's local expansion.
    subroutine plane_waves(sample_error, local_error)
        real(dp), intent(out) :: sample_error, local_error
        complex(c_float_complex), pointer :: to_wave(:, :, :), to_ace(:, :, :), stored(:)
        complex(dp) :: expansion(n_terms, 0:7), sample, exact, local
        real(dp) :: centre(3), u(3), rho(3), r_o(3), h
        integer :: d, o, p, s

        to_wave => ace_to_wave_table(fmm)
        to_ace => wave_to_ace_table(fmm)
        if (.not. (associated(to_wave) .and. associated(to_ace))) error stop 'a plane-wave table is missing'
        if (any(lbound(to_wave) /= [-1, 1, 0]) .or. &
            any(ubound(to_wave) /= [direction_count + 2, n_terms, 7])) error stop 'ace_to_wave bounds'
        if (any(lbound(to_ace) /= [1, -1, 0]) .or. &
            any(ubound(to_ace) /= [n_terms, direction_count + 2, 7])) error stop 'wave_to_ace bounds'

        do p = 1, n_terms
            expansion(p, :) = child_moments(p, :) * ace_multinomial(alpha(:, p))
        end do
        centre = centre_of(source_parent, fmm_level)
        stored => box_part(fmm%waves_1, level%wave_flag_1, source_parent, 1)
        if (.not. associated(stored)) error stop 'the flagged box has no waves_1 element'

        h = level_edge(fmm_level + 1)
        sample_error = 0
        local_error = 0
        do d = -1, direction_count + 2
            u = direction(d)
            sample = 0
            do o = 0, 7
                sample = sample + sum(cmplx(to_wave(d, :, o), kind=dp) * expansion(:, o))
            end do
            stored(d) = cmplx(sample, kind=c_float_complex)
            exact = 0
            do s = 1, source_count
                exact = exact + source_q(s) * exp(cmplx(0, wavenumber * dot_product(u, source_x(:, s) - centre), dp))
            end do
            sample_error = max(sample_error, abs(sample - exact) / sum(source_q))

            do o = 0, 7
                r_o = child_offset(o, h)
                rho = point_in([0.0_dp, 0.0_dp, 0.0_dp], h)
                local = 0
                do p = 1, n_terms
                    local = local + cmplx(to_ace(p, d, o), kind=dp) * monomial(rho, alpha(:, p)) / multi_factorial(alpha(:, p))
                end do
                local_error = max(local_error, abs(local - exp(cmplx(0, -wavenumber * dot_product(u, r_o + rho), dp))))
            end do
        end do
    end subroutine plane_waves

    ! Elements exactly where a flag is 1, each over -1..direction count + 2; part3, which
    ! nothing here writes, still zero-filled.
    subroutine wave_stores()
        integer :: b, f
        complex(c_float_complex), pointer :: values(:)
        do b = first_box(fmm_level), last_box(fmm_level)
            do f = 1, 4
                select case (f)
                case (1)
                    values => box_part(fmm%waves_1, level%wave_flag_1, b, 3)
                    if (associated(values) .neqv. flag_1(b) == 1) error stop 'waves_1 against wave_flag_1'
                case (2)
                    values => box_part(fmm%waves_2, level%wave_flag_2, b, 3)
                    if (associated(values) .neqv. flag_2(b) == 1) error stop 'waves_2 against wave_flag_2'
                case (3)
                    values => box_part(fmm%waves_3, level%wave_flag_3, b, 3)
                    if (associated(values)) error stop 'waves_3 has an element nobody flagged'
                case default
                    values => box_part(fmm%waves_4, level%wave_flag_4, b, 3)
                    if (associated(values) .neqv. flag_4(b) == 1) error stop 'waves_4 against wave_flag_4'
                end select
                if (.not. associated(values)) cycle
                if (lbound(values, 1) /= -1 .or. ubound(values, 1) /= direction_count + 2) &
                    error stop 'a waves element has wrong bounds'
                if (maxval(abs(values)) > 0) error stop 'a waves element is not zero-filled'
            end do
        end do
    end subroutine wave_stores

    ! Every component the releases free ends unallocated with a null base,
    ! and the run time holds nothing.
    subroutine released()
        logical :: left(23)
        left = [is_allocated(ops%translations) .or. c_associated(ops%translations%base), &
                is_allocated(ops%upward_shifts) .or. c_associated(ops%upward_shifts%base), &
                is_allocated(ops%downward_shifts) .or. c_associated(ops%downward_shifts%base), &
                is_allocated(ops%outgoing_a) .or. c_associated(ops%outgoing_a%base), &
                is_allocated(ops%incoming_a) .or. c_associated(ops%incoming_a%base), &
                is_allocated(ops%outgoing_b) .or. c_associated(ops%outgoing_b%base), &
                is_allocated(ops%incoming_b) .or. c_associated(ops%incoming_b%base), &
                is_allocated(ops%has_outgoing_a) .or. c_associated(ops%has_outgoing_a%base), &
                is_allocated(ops%has_incoming_a) .or. c_associated(ops%has_incoming_a%base), &
                is_allocated(ops%has_outgoing_b) .or. c_associated(ops%has_outgoing_b%base), &
                is_allocated(ops%has_incoming_b) .or. c_associated(ops%has_incoming_b%base), &
                is_allocated(fmm%ace_to_wave) .or. c_associated(fmm%ace_to_wave%base), &
                is_allocated(fmm%wave_to_ace) .or. c_associated(fmm%wave_to_ace%base), &
                is_allocated(fmm%unit_r) .or. c_associated(fmm%unit_r%base), &
                is_allocated(fmm%unit_x) .or. c_associated(fmm%unit_x%base), &
                is_allocated(fmm%unit_theta) .or. c_associated(fmm%unit_theta%base), &
                is_allocated(fmm%unit_y) .or. c_associated(fmm%unit_y%base), &
                is_allocated(fmm%unit_phi) .or. c_associated(fmm%unit_phi%base), &
                is_allocated(fmm%unit_z) .or. c_associated(fmm%unit_z%base), &
                is_allocated(fmm%waves_1) .or. c_associated(fmm%waves_1%base), &
                is_allocated(fmm%waves_2) .or. c_associated(fmm%waves_2%base), &
                is_allocated(fmm%waves_3) .or. c_associated(fmm%waves_3%base), &
                is_allocated(fmm%waves_4) .or. c_associated(fmm%waves_4%base)]
        if (any(left)) then
            print '(a, 23l2)', 'still allocated after release (11 ACE, 12 FMM components):', left
            error stop 'a component survived its release'
        end if
        if (aceops_hostrt_live_blocks() /= 0) error stop 'the run time still holds blocks after release'
    end subroutine released

end program far_field_host
