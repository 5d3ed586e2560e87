! The module's helpers on both sides of the boundary: descriptors that
! describe() writes for host arrays must give every element's address by
! base + (i - lower) * stride, and the operator views must put each element of
! a library-laid-out array (contiguous, first index fastest, the library's
! lower bounds) at the index the host expects, or be disassociated.
program views_test
    use, intrinsic :: iso_c_binding, only: c_ptr, c_loc, c_associated, c_null_ptr, c_intptr_t, &
        c_int32_t, c_int64_t, c_double, c_float, c_float_complex
    use aceops
    implicit none

    integer :: checks = 0, failures = 0

    call term_counts()
    call describing_host_arrays()
    call operator_blocks()
    call per_box_parts()
    call plane_wave_tables()

    print '(i0, " passed, ", i0, " failed")', checks - failures, failures
    if (failures > 0) error stop 1

contains

    subroutine check(ok, what)
        logical, intent(in) :: ok
        character(len=*), intent(in) :: what
        checks = checks + 1
        if (ok) return
        failures = failures + 1
        print '("FAILED: ", a)', what
    end subroutine check

    integer(c_intptr_t) function address(p)
        type(c_ptr), intent(in) :: p
        address = transfer(p, 0_c_intptr_t)
    end function address

    ! The words the library writes for an array it allocates at `at`.
    subroutine as_allocated(base, element_length, flags, dims, at, bytes, lower, upper)
        type(c_ptr), intent(out) :: base
        integer(c_int64_t), intent(out) :: element_length, flags
        type(ArrayDimension), intent(out) :: dims(:)
        type(c_ptr), intent(in) :: at
        integer, intent(in) :: bytes, lower(:), upper(:)
        integer(c_int64_t) :: stride
        integer :: d
        base = at
        element_length = bytes
        flags = int(z'40000005', c_int64_t)
        stride = bytes
        do d = 1, size(dims)
            dims(d)%extent = max(0, upper(d) - lower(d) + 1)
            dims(d)%stride = stride
            dims(d)%lower = lower(d)
            stride = stride * dims(d)%extent
        end do
    end subroutine as_allocated

    subroutine term_counts()
        call check(all(ace_term_count([-1, 0, 1, 2, 4, 15]) == [0, 1, 4, 10, 35, 816]), &
                   'ace_term_count gives (P+1)(P+2)(P+3)/6, 0 below P = 0')
    end subroutine term_counts

    subroutine describing_host_arrays()
        integer(c_int32_t), target :: by_level(-2:4), grid(0:3, 5:7)
        integer(c_int32_t), pointer :: every_other(:), rows(:, :)
        real(c_double), target :: angles(3)
        integer(c_int32_t), target :: nothing(1:0)
        type(ArrayDescriptor1) :: d1
        type(ArrayDescriptor2) :: d2
        integer :: i, j

        call describe(d1, by_level)
        call check(d1%element_length == 4 .and. d1%rank == 1 .and. d1%dim(1)%extent == 7 .and. &
                   d1%dim(1)%lower == -2 .and. is_allocated(d1), 'describe keeps the lower bound')
        call check(all([(address(d1%base) + (i - d1%dim(1)%lower) * d1%dim(1)%stride == &
                         address(c_loc(by_level(i))), i = -2, 4)]), 'describe: whole vector')

        every_other => by_level(4:-2:-2)
        call describe(d1, every_other)
        call check(d1%dim(1)%stride == -8 .and. d1%dim(1)%lower == 1 .and. d1%dim(1)%extent == 4, &
                   'describe: reversed section strides back')
        call check(all([(address(d1%base) + (i - 1) * d1%dim(1)%stride == &
                         address(c_loc(every_other(i))), i = 1, 4)]), 'describe: reversed section')

        call describe(d2, grid)
        call check(d2%rank == 2 .and. all(d2%dim%lower == [0, 5]) .and. all(d2%dim%extent == [4, 3]), &
                   'describe: matrix bounds')
        rows => grid(1:3:2, :)
        call describe(d2, rows)
        call check(all(d2%dim%stride == [8, 16]), 'describe: matrix section strides')
        call check(all([((address(d2%base) + (i - 1) * d2%dim(1)%stride + (j - 1) * d2%dim(2)%stride == &
                          address(c_loc(rows(i, j))), i = 1, 2), j = 1, 3)]), 'describe: matrix section')

        call describe(d1, angles)
        call check(d1%element_length == 8 .and. d1%dim(1)%stride == 8 .and. &
                   c_associated(d1%base, c_loc(angles(1))), 'describe: real*8 vector')

        call describe(d1, nothing)
        call check(d1%dim(1)%extent == 0 .and. .not. c_associated(d1%base), 'describe: empty vector')
    end subroutine describing_host_arrays

    subroutine operator_blocks()
        integer, parameter :: n = 2
        type(AceOperators) :: ops, unset
        type(OperatorBlock), target :: translations(3:4), upward(3:3)
        complex(c_float_complex), target :: pairs(n * n * 3), offsets(n * n * 2), shifts(n * n * 8)
        complex(c_float_complex), pointer :: op(:, :, :)
        integer :: i, m, t

        ops%first_level = 3
        ops%last_level = 4
        call as_allocated(ops%translations%base, ops%translations%element_length, &
                          ops%translations%flags, ops%translations%dim, c_loc(translations), 120, [3], [4])
        call as_allocated(translations(4)%op%base, translations(4)%op%element_length, &
                          translations(4)%op%flags, translations(4)%op%dim, c_loc(pairs), 8, [1, 1, 5], [n, n, 7])
        call as_allocated(translations(3)%op%base, translations(3)%op%element_length, &
                          translations(3)%op%flags, translations(3)%op%dim, c_loc(offsets), 8, [1, 1, 1], [n, n, 2])
        call as_allocated(ops%upward_shifts%base, ops%upward_shifts%element_length, &
                          ops%upward_shifts%flags, ops%upward_shifts%dim, c_loc(upward), 120, [3], [3])
        call as_allocated(upward(3)%op%base, upward(3)%op%element_length, &
                          upward(3)%op%flags, upward(3)%op%dim, c_loc(shifts), 8, [1, 1, 0], [n, n, 7])

        op => translation_op(ops, 4)
        call check(associated(op), 'translations(4)%op is mapped')
        if (associated(op)) then
            call check(all(lbound(op) == [1, 1, 5]) .and. all(ubound(op) == [n, n, 7]), &
                       'translations(4)%op keeps the pair numbers as its third index')
            call check(all([(((c_associated(c_loc(op(i, m, t)), c_loc(pairs(i + n * (m - 1) + n * n * (t - 5)))), &
                               i = 1, n), m = 1, n), t = 5, 7)]), 'op(i, m, t): first index fastest')
        end if
        op => translation_op(ops, 3)
        call check(associated(op), 'translations(3)%op is mapped')
        if (associated(op)) call check(c_associated(c_loc(op), c_loc(offsets)), 'translations(3)%op is the level 3 block')
        op => upward_shift_op(ops, 3)
        call check(associated(op), 'upward_shifts(3)%op is mapped')
        if (associated(op)) call check(all(lbound(op) == [1, 1, 0]) .and. all(ubound(op) == [n, n, 7]), &
                                       'shift blocks run over octants 0..7')

        call check(.not. any([(associated(translation_op(ops, i)), i = 2, 5, 3)]), &
                   'levels outside first_level..last_level give nothing')
        call check(.not. associated(downward_shift_op(ops, 3)), 'an unallocated array gives nothing')
        call check(.not. associated(translation_op(unset, 0)), 'a record never set up gives nothing')

        translations(4)%op%dim(1)%stride = 16
        call check(.not. associated(translation_op(ops, 4)), 'a block the library did not lay out gives nothing')
        ops%translations%element_length = 72
        call check(.not. associated(translation_op(ops, 3)), 'an array of other elements gives nothing')
    end subroutine operator_blocks

    subroutine per_box_parts()
        integer, parameter :: n = 3, directions = 6
        type(AceOperators) :: ops
        type(FmmOperators) :: fmm
        type(LevelTable) :: level
        type(BoxExpansion), target :: outgoing(10:12)
        type(BoxWaves), target :: waves(20:21)
        integer(c_int32_t), target :: has_outgoing(10:12), host_flags(6)
        integer(c_int32_t), pointer :: wave_flags(:)
        complex(c_float_complex), target :: terms(n, 3), samples(directions)
        complex(c_float_complex), pointer :: part(:)
        integer :: p

        call as_allocated(ops%outgoing_a%base, ops%outgoing_a%element_length, ops%outgoing_a%flags, &
                          ops%outgoing_a%dim, c_loc(outgoing), 216, [10], [12])
        call as_allocated(ops%has_outgoing_a%base, ops%has_outgoing_a%element_length, &
                          ops%has_outgoing_a%flags, ops%has_outgoing_a%dim, c_loc(has_outgoing), 4, [10], [12])
        has_outgoing = [1, 0, 2]
        ! Box 11 is not flagged: its words look valid but must not be used.
        do p = 10, 12
            call as_allocated(outgoing(p)%part1%base, outgoing(p)%part1%element_length, outgoing(p)%part1%flags, &
                              outgoing(p)%part1%dim, c_loc(terms(1, 1)), 8, [1], [n])
            call as_allocated(outgoing(p)%part2%base, outgoing(p)%part2%element_length, outgoing(p)%part2%flags, &
                              outgoing(p)%part2%dim, c_loc(terms(1, 2)), 8, [1], [n])
            call as_allocated(outgoing(p)%part3%base, outgoing(p)%part3%element_length, outgoing(p)%part3%flags, &
                              outgoing(p)%part3%dim, c_loc(terms(1, 3)), 8, [1], [n])
        end do

        do p = 1, 3
            part => box_part(ops%outgoing_a, ops%has_outgoing_a, 10, p)
            call check(associated(part, terms(:, p)), 'the three parts of a flagged box')
        end do
        part => box_part(ops%outgoing_a, ops%has_outgoing_a, 10, 2)
        call check(all(lbound(part) == 1), 'expansion parts start at term 1')
        call check(.not. associated(box_part(ops%outgoing_a, ops%has_outgoing_a, 11, 1)), 'flag 0: nothing')
        call check(.not. associated(box_part(ops%outgoing_a, ops%has_outgoing_a, 12, 1)), 'flag 2: nothing')
        call check(.not. any([(associated(box_part(ops%outgoing_a, ops%has_outgoing_a, p, 1)), p = 9, 13, 4)]), &
                   'boxes outside the store give nothing')
        call check(.not. any([(associated(box_part(ops%outgoing_a, ops%has_outgoing_a, 10, p)), p = 0, 4, 4)]), &
                   'parts other than 1..3 give nothing')
        call check(.not. associated(box_part(ops%incoming_a, ops%has_incoming_a, 10, 1)), &
                   'an unallocated store gives nothing')

        ! The wave flags are the host's own array, here every other element.
        host_flags = [1, 9, 0, 9, 9, 9]
        wave_flags(20:) => host_flags(1:3:2)
        call describe(level%wave_flag_1, wave_flags)
        call as_allocated(fmm%waves_1%base, fmm%waves_1%element_length, fmm%waves_1%flags, fmm%waves_1%dim, &
                          c_loc(waves), 216, [20], [21])
        do p = 20, 21
            call as_allocated(waves(p)%part3%base, waves(p)%part3%element_length, waves(p)%part3%flags, &
                              waves(p)%part3%dim, c_loc(samples), 8, [-1], [directions - 2])
        end do
        part => box_part(fmm%waves_1, level%wave_flag_1, 20, 3)
        call check(associated(part, samples), 'a wave part of a flagged box')
        if (associated(part)) call check(lbound(part, 1) == -1 .and. ubound(part, 1) == directions - 2, &
                                         'wave parts run over the directions -1..direction count + 2')
        call check(.not. associated(box_part(fmm%waves_1, level%wave_flag_1, 21, 3)), &
                   'wave flags are read through the host descriptor')
    end subroutine per_box_parts

    subroutine plane_wave_tables()
        integer, parameter :: n = 2, m = 4
        type(FmmOperators) :: fmm
        real(c_float), target :: frame(-1:n + 2, 3)
        complex(c_float_complex), target :: to_wave(-1:n + 2, m, 0:7), to_ace(m, -1:n + 2, 0:7)
        real(c_float), pointer :: unit_r(:, :)
        complex(c_float_complex), pointer :: table(:, :, :)

        call as_allocated(fmm%unit_r%base, fmm%unit_r%element_length, fmm%unit_r%flags, fmm%unit_r%dim, &
                          c_loc(frame), 4, [-1, 1], [n + 2, 3])
        call as_allocated(fmm%ace_to_wave%base, fmm%ace_to_wave%element_length, fmm%ace_to_wave%flags, &
                          fmm%ace_to_wave%dim, c_loc(to_wave), 8, [-1, 1, 0], [n + 2, m, 7])
        call as_allocated(fmm%wave_to_ace%base, fmm%wave_to_ace%element_length, fmm%wave_to_ace%flags, &
                          fmm%wave_to_ace%dim, c_loc(to_ace), 8, [1, -1, 0], [m, n + 2, 7])

        unit_r => frame_table(fmm%unit_r)
        call check(associated(unit_r, frame), 'unit_r is the frame table')
        if (associated(unit_r)) call check(all(lbound(unit_r) == [-1, 1]) .and. all(ubound(unit_r) == [n + 2, 3]), &
                                           'frames run over (-1:direction count + 2, 1:3)')
        call check(.not. associated(frame_table(fmm%unit_theta)), 'an unallocated frame gives nothing')

        table => ace_to_wave_table(fmm)
        call check(associated(table, to_wave), 'ace_to_wave is the octant table')
        if (associated(table)) call check(all(lbound(table) == [-1, 1, 0]) .and. &
                                          all(ubound(table) == [n + 2, m, 7]), 'ace_to_wave bounds')
        table => wave_to_ace_table(fmm)
        call check(associated(table, to_ace), 'wave_to_ace is the octant table')
        if (associated(table)) call check(all(lbound(table) == [1, -1, 0]) .and. &
                                          all(ubound(table) == [m, n + 2, 7]), 'wave_to_ace bounds')
    end subroutine plane_wave_tables

end program views_test
